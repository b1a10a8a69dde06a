// modulehost MODULE INPUT.wav OUTPUT.wav [INDEX=VALUE ...]: runs a WAV file
// through an effect module.
#include <iostream>

#include "tools/modulehost/module_runner.h"

int main(int argc, char** argv) { return yelt::modulehost::runModuleHost(argc, argv, std::cout, std::cerr); }
