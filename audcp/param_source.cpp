/*
 * Stores the ASIO driver's parameters as REG_DWORD values under its local-machine key and lists
 * their descriptors from the fixed AsioParamDescriptors table; each method returns 0 on success.
 */
#include "audcp/param_source.h"

#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "ruasio/asio_options.h"

namespace audcp {

int AsioParamSource::set(const char* name, std::uint32_t value) {
  platform::reg_key key{};
  auto code = platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                       platform::registry::key_all_access, key);
  if (code != 0) return static_cast<int>(code);
  code = platform::reg_set_dword(key, name, value);
  platform::reg_close_key(key);
  return static_cast<int>(code);
}

int AsioParamSource::get(const char* name, std::uint32_t& value) {
  // Only names in the ASIO options table can be read, and the value comes from read_asio_option
  // rather than straight from the registry.
  if (find_asio_option(name) == nullptr) return ruapi_error_invalid_parameter;
  value = read_asio_option(name);
  return 0;
}

int AsioParamSource::remove(const char* name) {
  platform::reg_key key{};
  // Opened, not created: with no key there is nothing to remove, and the open's code is returned.
  auto code = platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key,
                                     platform::registry::key_all_access, key);
  if (code != 0) return static_cast<int>(code);
  code = platform::reg_delete_value(key, name);
  platform::reg_close_key(key);
  return static_cast<int>(code);
}

int AsioParamSource::enum_descriptor(int index, ru_param_descriptor& d) {
  // Returning -1 past the table's end stops ParamPanel's enumeration.
  if (index < 0 || index >= static_cast<int>(asio_param_count)) return -1;
  d = AsioParamDescriptors[index].descriptor;
  return 0;
}

}  // namespace audcp
