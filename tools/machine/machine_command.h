#pragma once
// The machine tool: prepares a simulated machine's root and says what a root
// holds. `machine init [ROOT]` and `machine info [ROOT]`; without ROOT, the
// machine that programs use ($YELT_MACHINE_ROOT, else the default machine).
// One call at a time.

#include <iosfwd>

namespace yelt::machine_tool {

// Answers the exit code: 0 done, 1 failed, 2 wrong command line.
int run_machine_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace yelt::machine_tool
