#pragma once
// The simulated machine: one directory, named by an environment variable, that
// holds the registry, named objects, installed files and device tree. Nothing
// on the driver side ever touches the real system's folders.

#include <filesystem>

namespace platform {

inline constexpr const char* machine_root_variable = "YELT_MACHINE_ROOT";

// The root named by the environment, or an empty path when the variable is unset.
std::filesystem::path machine_root();

// True when the root exists and carries the set-up mark.
bool machine_is_set_up();

// Creates the folders of a fresh machine under root and marks it set up.
// Returns false when the folders cannot be made.
bool set_up_machine(const std::filesystem::path& root);

// For programs: the set-up root, or a message on stderr and exit(2).
std::filesystem::path require_machine(const char* program_name);

// Well-known folders inside a machine.
std::filesystem::path machine_path(const char* relative);
std::filesystem::path system_folder();   // the system directory
std::filesystem::path drivers_folder();  // the system directory's drivers folder

}  // namespace platform
