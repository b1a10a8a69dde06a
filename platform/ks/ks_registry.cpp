// The registry keys a minidriver opens: its device's hardware parameter key
// and the key of a filter factory's device interface. Their paths are 8-bit
// (UTF-8) text, read as every 8-bit registry name is, so they reach the keys
// that the Plug and Play manager created under the same names.

#include "platform/ks/ks_internal.h"
#include "platform/registry/nt_registry.h"
#include "platform/registry/registry_text.h"

namespace ks {

namespace {

nt_status open_kernel_key(const std::string& path, std::uint32_t access, platform::registry::key_handle* key) {
  if (key == nullptr) return status_invalid_parameter;
  *key = 0;
  if (path.empty()) return status_object_name_not_found;
  return platform::registry::nt_open_key(*key, access, platform::registry::utf8_to_utf16(path));
}

}  // namespace

nt_status ks_open_device_parameters_key(ks_device* device, std::uint32_t access,
                                        platform::registry::key_handle* key) {
  return open_kernel_key(ks_device_parameters_key(device), access, key);
}

nt_status ks_open_filter_factory_interface_key(ks_filter_factory* factory, std::uint32_t access,
                                               platform::registry::key_handle* key) {
  return open_kernel_key(ks_filter_factory_interface_key(factory), access, key);
}

}  // namespace ks
