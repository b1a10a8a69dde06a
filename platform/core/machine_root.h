#pragma once
// The simulated machine: one directory, named by an environment variable, that
// holds the registry, named objects, installed files and device tree. Where the
// variable is unset the user's default machine is used. Nothing on the driver
// side ever touches the real system's folders. Reads the environment on every
// call; no state of its own.

#include <filesystem>
#include <span>
#include <string>

namespace platform {

inline constexpr const char* machine_root_variable = "YELT_MACHINE_ROOT";

// $XDG_DATA_HOME/yelt/machine, else ~/.local/share/yelt/machine; empty when
// neither variable names a folder.
std::filesystem::path default_machine_root();

// The root named by the environment, else the default machine.
std::filesystem::path machine_root();

// True when the root exists and carries the set-up mark.
bool machine_is_set_up();
bool machine_is_set_up(const std::filesystem::path& root);

// Creates the folders of a fresh machine under root and marks it set up.
// Returns false when the folders cannot be made.
bool set_up_machine(const std::filesystem::path& root);

// The one check of programs that need a machine: empty when root is set up,
// else the message that says so, naming the program and `machine init`.
std::string machine_refusal(const char* program_name, const std::filesystem::path& root);
// For programs: the set-up root of the environment, or machine_refusal's
// message on stderr and exit(2).
std::filesystem::path require_machine(const char* program_name);

// The folders every machine holds, relative to its root, and what they hold.
struct machine_folder {
  const char* relative;
  const char* holds;
};
std::span<const machine_folder> machine_folders();

// Well-known folders inside a machine.
std::filesystem::path machine_path(const char* relative);
std::filesystem::path system_folder();   // the system directory
std::filesystem::path drivers_folder();  // the system directory's drivers folder
inline constexpr const char* system_folder_name = "windows/system32";
// The system's program-files folder (programs refuse to keep user data there).
std::filesystem::path program_files_folder();
inline constexpr const char* program_files_folder_name = "Program Files";

}  // namespace platform
