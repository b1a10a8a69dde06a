/*
 * Runs vst2host's command line on the standard streams and returns its exit code.
 */
#include <iostream>

#include "tools/vst2host/host_run.h"

int main(int argc, char** argv) { return yelt::vst2host::run_vst2host(argc, argv, std::cout, std::cerr); }
