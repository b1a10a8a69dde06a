#pragma once
// Starts an installed program of the simulated machine: always by its
// absolute path in the machine's system folder, never through a search path,
// the current folder or the caller's folder, so a file planted beside a host
// program cannot stand in for it. The program inherits the environment (and
// with it the machine-root variable) and no descriptors; it is not waited
// for and leaves no zombie. Safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::user {

// windows_name is the installed program's Windows name ("x.exe"); arguments is
// the rest of the command line, split at spaces. True when the program started.
bool start_system_program(std::string_view windows_name, std::string_view arguments);

// Starts the program at this path with the arguments (split at spaces), as
// start_system_program does (not waited for, no zombie). True when it started.
bool start_program(const std::filesystem::path& program, std::string_view arguments);

// Starts the program at this path (no shell, no search path) with these
// arguments and waits for it to end: its exit code, or -1 when it could not
// be started or did not exit by itself.
int run_program_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace platform::user
