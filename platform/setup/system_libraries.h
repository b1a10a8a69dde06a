#pragma once
// The machine's library loading: the system libraries that the setup
// program looks up by name ("dsound.dll", "newdev.dll", "setupapi.dll",
// "shlwapi.dll") come from a table of their functions, each present unless
// the machine's configuration lists the library ("x.dll") or one function
// ("x.dll!Name") as missing; any other name is a project library loaded for
// real from the system folder under its Linux name. A loaded library is
// released with free_library. Failures set the last error.

#include <cstdint>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform::setup {

struct library;  // a loaded library

library* load_library(std::string_view windows_name);
// Null when the library lacks the function.
void* get_proc_address(library* loaded, const char* name);
void free_library(library* loaded);

// The signatures of the table's functions.
using direct_sound_create8_fn = std::int32_t (*)(const void* device, void** sound, void* outer);
using update_driver_fn = bool (*)(void* window, const char* hardware_id, const char* inf_path, std::uint32_t flags,
                                  bool* restart_needed);
using uninstall_oem_inf_fn = bool (*)(const char* inf_name, std::uint32_t flags, void* reserved);
using wait_no_pending_installs_fn = std::uint32_t (*)(std::uint32_t milliseconds);
using delete_key_fn = std::uint32_t (*)(platform::reg_key parent, const char* sub_key);

}  // namespace platform::setup
