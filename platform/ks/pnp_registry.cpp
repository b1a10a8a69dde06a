#include "platform/ks/pnp_registry.h"

#include "platform/ks/pnp_manager.h"
#include "platform/registry/registry.h"

namespace ks {

namespace {

std::string machine_relative(std::string_view kernel_path) {
  if (kernel_path.substr(0, machine_key_prefix.size()) != machine_key_prefix) return {};
  return std::string(kernel_path.substr(machine_key_prefix.size()));
}

}  // namespace

void write_device_keys(const device_description& description) {
  const std::string enum_key = "System\\CurrentControlSet\\Enum\\" + description.instance_id;
  platform::scoped_reg_key key;
  if (platform::reg_create_key(platform::hkey_local_machine, enum_key.c_str(), platform::registry::key_all_access,
                               key.out()) != platform::registry::error_success)
    return;
  platform::reg_set_string(key.get(), "DeviceDesc", description.device_description);
  if (!description.hardware_ids.empty()) platform::reg_set_multi_string(key.get(), "HardwareID", description.hardware_ids);
  if (!description.compatible_ids.empty())
    platform::reg_set_multi_string(key.get(), "CompatibleIDs", description.compatible_ids);
  platform::reg_set_string(key.get(), "Service", description.service);
  if (!description.manufacturer.empty()) platform::reg_set_string(key.get(), "Mfg", description.manufacturer);
  platform::scoped_reg_key parameters;
  platform::reg_create_key(key.get(), "Device Parameters", platform::registry::key_all_access, parameters.out());
}

void create_interface_key(const std::string& kernel_path) {
  const std::string relative = machine_relative(kernel_path);
  if (relative.empty()) return;
  platform::scoped_reg_key key;
  platform::reg_create_key(platform::hkey_local_machine, relative.c_str(), platform::registry::key_all_access,
                           key.out());
}

}  // namespace ks
