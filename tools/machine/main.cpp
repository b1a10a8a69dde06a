// machine init [ROOT] | machine info [ROOT]: prepares a simulated machine and
// says what it holds.
#include <iostream>

#include "tools/machine/machine_command.h"

int main(int argc, char** argv) { return yelt::machine_tool::run_machine_command(argc, argv, std::cout, std::cerr); }
