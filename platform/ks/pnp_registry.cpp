/*
 * Mirrors Plug and Play data into the machine's registry under HKEY_LOCAL_MACHINE.
 * write_device_keys and delete_device_keys keep each device's Enum key, installed_driver_file
 * turns a service key's ImagePath into a file under the system folder, and create_interface_key
 * creates an empty interface key. Kernel paths become HKEY_LOCAL_MACHINE-relative paths by
 * stripping machine_key_prefix. A path without the prefix yields an empty string, which
 * create_interface_key skips. Failures are not reported: writes just stop, and lookups return an
 * empty path.
 */
#include "platform/ks/pnp_registry.h"

#include "platform/ks/pnp_manager.h"
#include "common/file_names.h"
#include "common/name_validator.h"
#include "common/text_compare.h"
#include "platform/core/machine_root.h"
#include "platform/ks/driver_loader.h"
#include "platform/registry/registry.h"

namespace ks {

namespace {

std::string machine_relative(std::string_view kernel_path) {
  // A path shorter than the prefix yields a shorter substring, which compares unequal, so it too
  // gives an empty string.
  if (kernel_path.substr(0, machine_key_prefix.size()) != machine_key_prefix) return {};
  return std::string(kernel_path.substr(machine_key_prefix.size()));
}

}  // namespace

void write_device_keys(const device_description& description) {
  const std::string enum_key = "System\\CurrentControlSet\\Enum\\" + description.instance_id;
  platform::scoped_reg_key key;
  // If the Enum key cannot be created, nothing is written.
  if (platform::reg_create_key(platform::hkey_local_machine, enum_key.c_str(), platform::registry::key_all_access,
                               key.out()) != platform::registry::error_success)
    return;
  // DeviceDesc and Service are written even when empty, so a driverless device's key has an empty
  // Service value. The other values are written only when present.
  platform::reg_set_string(key.get(), "DeviceDesc", description.device_description);
  if (!description.hardware_ids.empty()) platform::reg_set_multi_string(key.get(), "HardwareID", description.hardware_ids);
  if (!description.compatible_ids.empty())
    platform::reg_set_multi_string(key.get(), "CompatibleIDs", description.compatible_ids);
  platform::reg_set_string(key.get(), "Service", description.service);
  if (!description.manufacturer.empty()) platform::reg_set_string(key.get(), "Mfg", description.manufacturer);
  platform::scoped_reg_key parameters;
  // The empty Device Parameters subkey is created, and its result is not checked.
  platform::reg_create_key(key.get(), "Device Parameters", platform::registry::key_all_access, parameters.out());
}

void delete_device_keys(const std::string& instance_id) {
  const std::string enum_key = "System\\CurrentControlSet\\Enum\\" + instance_id;
  platform::reg_delete_tree(platform::hkey_local_machine, enum_key.c_str());
}

std::filesystem::path installed_driver_file(std::string_view service) {
  const std::string key_path = std::string(machine_relative(driver_loader::service_key_path(service)));
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, key_path.c_str(), platform::registry::key_read,
                             key.out()) != platform::registry::error_success)
    return {};
  std::string image;
  if (platform::reg_query_string(key.get(), "ImagePath", image) != platform::registry::error_success) return {};
  std::string_view rest = image;
  constexpr std::string_view system_root = "\\SystemRoot\\";
  if (rest.size() >= system_root.size() && common::equals_ignoring_case(rest.substr(0, system_root.size()), system_root))
    rest.remove_prefix(system_root.size());
  std::vector<std::string_view> parts;
  // Splits the rest on backslashes. For example, System32\drivers\x.sys gives the parts System32,
  // drivers and x.sys, and doubled backslashes give empty parts.
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    parts.push_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  // The path must start with System32 and name at least one more part.
  if (parts.size() < 2 || !common::equals_ignoring_case(parts.front(), "System32")) return {};
  std::filesystem::path file = platform::system_folder();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Every part after System32 must pass common::is_safe_name, or the whole lookup returns an
    // empty path.
    if (!common::is_safe_name(parts[i])) return {};
    // Only the last part, the file name, goes through common::linux_file_name. Folder parts are
    // appended as written.
    file /= i + 1 == parts.size() ? common::linux_file_name(parts[i]) : std::string(parts[i]);
  }
  return file;
}

void create_interface_key(const std::string& kernel_path) {
  const std::string relative = machine_relative(kernel_path);
  // Paths outside the machine's key are skipped. The key is created with no values, and its result
  // is not checked.
  if (relative.empty()) return;
  platform::scoped_reg_key key;
  platform::reg_create_key(platform::hkey_local_machine, relative.c_str(), platform::registry::key_all_access,
                           key.out());
}

}  // namespace ks
