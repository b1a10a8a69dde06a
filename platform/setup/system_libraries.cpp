/*
 * Loads libraries by Windows name for the setup code: names in the built-in table resolve to
 * in-process functions, and other names are opened with dlopen from the system folder. Each handle
 * records which kind it is, so get_proc_address searches the table or calls dlsym, and
 * free_library closes only dlopen handles. Whether a table library or one of its functions is
 * present is checked against the machine's missing-libraries setting on each load and each lookup.
 */
#include "platform/setup/system_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/name_validator.h"
#include "common/status.h"
#include "common/text_compare.h"
#include "platform/core/machine_root.h"
#include "platform/registry/machine_settings.h"
#include "platform/setup/inf_store.h"
#include "platform/setup/installation_services.h"
#include "platform/user/file_api.h"

namespace platform::setup {
namespace {

// The generic failure HRESULT.
constexpr std::int32_t e_fail = static_cast<std::int32_t>(0x80004005u);

// The machine offers no sound device to create; the setup program only looks it up.
std::int32_t direct_sound_create8(const void*, void** sound, void*) {
  if (sound != nullptr) *sound = nullptr;
  return e_fail;
}

// Adapters with the signatures listed in the header; the window argument is dropped and flags
// passes through.
bool update_driver(void*, const char* hardware_id, const char* inf_path, std::uint32_t flags, bool* restart_needed) {
  return update_driver_for_plug_and_play_devices(hardware_id, inf_path, flags, restart_needed);
}

bool uninstall_oem_inf(const char* inf_name, std::uint32_t flags, void*) {
  return inf_name != nullptr && setup_uninstall_oem_inf(inf_name, flags);
}

std::uint32_t delete_key(platform::reg_key parent, const char* sub_key) {
  return platform::reg_delete_tree(parent, sub_key);
}

struct function_entry {
  const char* name;
  void* address;
};

struct library_entry {
  const char* name;
  std::vector<function_entry> functions;
};

const std::vector<library_entry>& system_table() {
  static const std::vector<library_entry> table = {
      {"dsound.dll", {{"DirectSoundCreate8", reinterpret_cast<void*>(&direct_sound_create8)}}},
      {"newdev.dll", {{"UpdateDriverForPlugAndPlayDevicesA", reinterpret_cast<void*>(&update_driver)}}},
      {"setupapi.dll",
       {{"SetupUninstallOEMInfA", reinterpret_cast<void*>(&uninstall_oem_inf)},
        {"CMP_WaitNoPendingInstallEvents", reinterpret_cast<void*>(&cmp_wait_no_pending_install_events)}}},
      {"shlwapi.dll", {{"SHDeleteKeyA", reinterpret_cast<void*>(&delete_key)}}},
  };
  return table;
}

// Reads the setting on every call and compares ignoring case; callers pass "x.dll" for a library
// and "x.dll!Name" for one function.
bool listed_missing(const std::string& entry) {
  const auto missing = platform::read_machine_texts(platform::missing_libraries_value);
  return std::any_of(missing.begin(), missing.end(),
                     [&](const std::string& m) { return common::equals_ignoring_case(m, entry); });
}

}  // namespace

struct library {
  const library_entry* system = nullptr;
  void* handle = nullptr;  // a project library
};

library* load_library(std::string_view windows_name) {
  for (const library_entry& entry : system_table()) {
    if (!common::equals_ignoring_case(entry.name, windows_name)) continue;
    // A table library listed as missing leaves the loop; the check below then refuses to dlopen a
    // file under a table name, so the load fails rather than reaching disk.
    if (listed_missing(entry.name)) break;
    return new library{&entry, nullptr};
  }
  // Names that is_safe_name rejects never reach the file system.
  if (!common::is_safe_name(windows_name)) {
    user::set_last_error(common::error_file_not_found);
    return nullptr;
  }
  bool system_name = false;
  for (const library_entry& entry : system_table()) system_name |= common::equals_ignoring_case(entry.name, windows_name);
  const auto file = platform::system_folder() / common::linux_file_name(windows_name);
  void* handle = system_name ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    user::set_last_error(common::error_file_not_found);
    return nullptr;
  }
  return new library{nullptr, handle};
}

void* get_proc_address(library* loaded, const char* name) {
  if (loaded == nullptr || name == nullptr) return nullptr;
  // A dlopen handle resolves through dlsym alone, so this path leaves the last error unchanged
  // when the symbol is absent.
  if (loaded->handle != nullptr) return dlsym(loaded->handle, name);
  // Table function names match exactly, letter case included, unlike library names.
  for (const function_entry& function : loaded->system->functions)
    if (std::string_view(function.name) == name &&
        !listed_missing(std::string(loaded->system->name) + "!" + function.name))
      return function.address;
  user::set_last_error(common::error_not_supported);
  return nullptr;
}

void free_library(library* loaded) {
  if (loaded != nullptr && loaded->handle != nullptr) dlclose(loaded->handle);
  // Table entries are static, so only the wrapper is freed; deleting a null pointer does nothing.
  delete loaded;
}

}  // namespace platform::setup
