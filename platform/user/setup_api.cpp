#include "platform/user/setup_api.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/status.h"
#include "common/text_compare.h"
#include "platform/core/process.h"
#include "platform/registry/machine_settings.h"
#include "platform/user/device_port.h"

namespace user {

namespace {

// A snapshot of the devices and interfaces the set was made for.
class device_info_set : public platform::handle_object {
 public:
  std::vector<device_record> devices;
  // (device index, interface index) of every interface in the set.
  std::vector<std::pair<std::size_t, std::size_t>> interfaces;
  // The machine's settings made every property read fail.
  bool property_reads_fail = false;
};

// Callers treat an empty result as a bad set handle.
std::shared_ptr<device_info_set> info_set(hdevinfo set) {
  return platform::current_process().handles().get_as<device_info_set>(set);
}

// Sets the last error and returns false, so a bool call can end with return fail(code).
bool fail(std::uint32_t code) {
  set_last_error(code);
  return false;
}

// Whether the machine's settings list the call as failing; read once per set.
bool listed_failing(const std::vector<std::string>& failing, const char* call) {
  for (const std::string& entry : failing)
    if (common::equals_ignoring_case(entry, call)) return true;
  return false;
}

// Finds the device by dev_inst, not by position; the first record with that value wins. A wrong
// cb_size gives null, which callers report as an invalid parameter.
const device_record* device_of(const device_info_set& set, const sp_devinfo_data* device) {
  if (device == nullptr || device->cb_size != sizeof(sp_devinfo_data)) return nullptr;
  for (const device_record& record : set.devices)
    if (record.dev_inst == device->dev_inst) return &record;
  return nullptr;
}

// The class guid is left zero and reserved stays 0; only dev_inst identifies the device later.
void fill_device(const device_info_set& set, sp_devinfo_data* device, std::size_t index) {
  device->class_guid = common::guid{};
  device->dev_inst = set.devices[index].dev_inst;
  device->reserved = 0;
}

}  // namespace

// The second argument is ignored. Listing interfaces with no category is only allowed together
// with digcf_allclasses.
hdevinfo setup_di_get_class_devs(const common::guid* category, const char*, std::uint32_t flags) {
  device_port* port = current_device_port();
  const bool by_interface = (flags & digcf_deviceinterface) != 0;
  if (by_interface && category == nullptr && (flags & digcf_allclasses) == 0) {
    fail(error_invalid_parameter);
    return invalid_handle_value;
  }
  // The failing-calls list is read once here and serves both checks, so a set keeps its
  // property-read behaviour even if the settings change later.
  const std::vector<std::string> failing = platform::read_machine_texts(platform::failing_calls_value);
  if (listed_failing(failing, "SetupDiGetClassDevs")) {
    fail(common::error_no_system_resources);
    return invalid_handle_value;
  }
  auto set = std::make_shared<device_info_set>();
  set->property_reads_fail = listed_failing(failing, "SetupDiGetDeviceRegistryProperty");
  const bool present_only = (flags & digcf_present) != 0;
  // Without digcf_deviceinterface or digcf_allclasses, or without a port, the set stays empty but
  // is still returned as a valid handle.
  if (port != nullptr && (by_interface || (flags & digcf_allclasses) != 0)) {
    for (device_record& record : port->devices()) {
      if (present_only && !record.present) continue;
      if (by_interface) {
        std::vector<interface_record> kept;
        for (interface_record& entry : record.interfaces) {
          // Interfaces are filtered by category (when one is given) and, with digcf_present, by
          // enabled; a device with no interface left is dropped from an interface listing.
          if (category != nullptr && !(entry.category == *category)) continue;
          if (present_only && !entry.enabled) continue;
          kept.push_back(std::move(entry));
        }
        if (kept.empty()) continue;
        record.interfaces = std::move(kept);
      }
      set->devices.push_back(std::move(record));
    }
  }
  // Flattens the interfaces in device order, then interface order. For device A with two
  // interfaces and B with one, the list is (0,0),(0,1),(1,0), and B's interface is later known by
  // reserved 3.
  for (std::size_t d = 0; d < set->devices.size(); ++d)
    for (std::size_t i = 0; i < set->devices[d].interfaces.size(); ++i) set->interfaces.emplace_back(d, i);
  // If insertion fails, the set is freed when the shared pointer goes out of scope.
  const handle h = platform::current_process().handles().insert(set);
  if (h == platform::null_handle) {
    fail(common::error_no_system_resources);
    return invalid_handle_value;
  }
  return h;
}

bool setup_di_destroy_device_info_list(hdevinfo set) {
  // The type check comes first, so a handle of another kind is never closed here.
  if (!info_set(set)) return fail(error_invalid_handle);
  platform::current_process().handles().close(set);
  return true;
}

bool setup_di_enum_device_info(hdevinfo handle_value, std::uint32_t index, sp_devinfo_data* device) {
  auto set = info_set(handle_value);
  if (!set) return fail(error_invalid_handle);
  if (device == nullptr || device->cb_size != sizeof(sp_devinfo_data)) return fail(error_invalid_parameter);
  // An index past the end gives error_no_more_items, which ends a caller's enumeration loop.
  if (index >= set->devices.size()) return fail(error_no_more_items);
  fill_device(*set, device, index);
  return true;
}

bool setup_di_enum_device_interfaces(hdevinfo handle_value, const sp_devinfo_data* device,
                                     const common::guid* category, std::uint32_t index,
                                     sp_device_interface_data* interface_data) {
  auto set = info_set(handle_value);
  if (!set) return fail(error_invalid_handle);
  if (category == nullptr || interface_data == nullptr || interface_data->cb_size != sizeof(sp_device_interface_data))
    return fail(error_invalid_parameter);
  // A given device limits the search to its interfaces; an unknown device is an invalid parameter.
  const device_record* only = nullptr;
  if (device != nullptr && (only = device_of(*set, device)) == nullptr) return fail(error_invalid_parameter);
  std::uint32_t seen = 0;
  for (std::size_t n = 0; n < set->interfaces.size(); ++n) {
    const auto [d, i] = set->interfaces[n];
    if (only != nullptr && &set->devices[d] != only) continue;
    const interface_record& entry = set->devices[d].interfaces[i];
    if (!(entry.category == *category)) continue;
    // index counts only interfaces that pass both filters. With index 1, the first match bumps
    // seen to 1 and is skipped; the second match is returned.
    if (seen++ != index) continue;
    interface_data->interface_class_guid = entry.category;
    interface_data->flags = entry.enabled ? spint_active : 0;
    // Stores the position plus one, so a zero reserved field never names an interface;
    // interface_of reverses this.
    interface_data->reserved = static_cast<std::uint32_t>(n + 1);
    return true;
  }
  return fail(error_no_more_items);
}

namespace {

// Accepts reserved only in the range 1 to the number of interfaces in the set, and reports which
// device owns the interface.
const interface_record* interface_of(const device_info_set& set, const sp_device_interface_data* data,
                                     std::size_t* device_index) {
  if (data == nullptr || data->cb_size != sizeof(sp_device_interface_data)) return nullptr;
  if (data->reserved == 0 || data->reserved > set.interfaces.size()) return nullptr;
  const auto [d, i] = set.interfaces[data->reserved - 1];
  if (device_index != nullptr) *device_index = d;
  return &set.devices[d].interfaces[i];
}

}  // namespace

bool setup_di_get_device_interface_detail(hdevinfo handle_value, const sp_device_interface_data* interface_data,
                                          sp_device_interface_detail_data_a* detail, std::uint32_t detail_size,
                                          std::uint32_t* required_size, sp_devinfo_data* device) {
  auto set = info_set(handle_value);
  if (!set) return fail(error_invalid_handle);
  std::size_t device_index = 0;
  const interface_record* entry = interface_of(*set, interface_data, &device_index);
  if (entry == nullptr) return fail(error_invalid_parameter);
  // Four bytes for the size field, then the path and its terminating zero: a 20-character path
  // needs 25.
  const auto needed = static_cast<std::uint32_t>(sizeof(std::uint32_t) + entry->path.size() + 1);
  // The required size and the device data are filled before the detail buffer is checked. A sizing
  // call with a null detail and a size of 0 still learns both, and fails with
  // error_insufficient_buffer.
  if (required_size != nullptr) *required_size = needed;
  if (device != nullptr) {
    if (device->cb_size != sizeof(sp_devinfo_data)) return fail(error_invalid_parameter);
    fill_device(*set, device, device_index);
  }
  // A null detail with a nonzero size is an invalid parameter, not a sizing call.
  if (detail == nullptr) return detail_size == 0 ? fail(error_insufficient_buffer) : fail(error_invalid_parameter);
  if (detail->cb_size != sizeof(sp_device_interface_detail_data_a)) return fail(error_invalid_parameter);
  if (detail_size < needed) return fail(error_insufficient_buffer);
  std::memcpy(detail->device_path, entry->path.c_str(), entry->path.size() + 1);
  return true;
}

bool setup_di_get_device_registry_property(hdevinfo handle_value, const sp_devinfo_data* device,
                                           std::uint32_t property, std::uint32_t* type, std::uint8_t* buffer,
                                           std::uint32_t size, std::uint32_t* required_size) {
  auto set = info_set(handle_value);
  if (!set) return fail(error_invalid_handle);
  const device_record* record = device_of(*set, device);
  if (record == nullptr) return fail(error_invalid_parameter);
  // Checked after the device, so a bad device still reports an invalid parameter.
  if (set->property_reads_fail) return fail(common::error_gen_failure);
  // The first record with the property answers. Its type and required size are written even when
  // the buffer is too small.
  for (const device_property_record& value : record->properties) {
    if (value.property != property) continue;
    const auto needed = static_cast<std::uint32_t>(value.data.size());
    if (type != nullptr) *type = value.type;
    if (required_size != nullptr) *required_size = needed;
    if (buffer == nullptr || size < needed) return fail(error_insufficient_buffer);
    std::memcpy(buffer, value.data.data(), needed);
    return true;
  }
  return fail(13);  // the device has no such property (invalid data)
}

// On failure, returns an empty string and sets the last error.
std::string setup_di_device_interface_key(hdevinfo handle_value, const sp_device_interface_data* interface_data) {
  auto set = info_set(handle_value);
  if (!set) {
    fail(error_invalid_handle);
    return {};
  }
  const interface_record* entry = interface_of(*set, interface_data, nullptr);
  if (entry == nullptr) {
    fail(error_invalid_parameter);
    return {};
  }
  return entry->registry_key;
}

// Unlike the interface key, a bad set handle here is reported as an invalid parameter.
std::string setup_di_device_key(hdevinfo handle_value, const sp_devinfo_data* device) {
  auto set = info_set(handle_value);
  const device_record* record = set ? device_of(*set, device) : nullptr;
  if (record == nullptr) {
    fail(error_invalid_parameter);
    return {};
  }
  return record->hardware_key;
}

std::string setup_di_device_instance_id(hdevinfo handle_value, const sp_devinfo_data* device) {
  auto set = info_set(handle_value);
  const device_record* record = set ? device_of(*set, device) : nullptr;
  if (record == nullptr) {
    fail(error_invalid_parameter);
    return {};
  }
  return record->instance_id;
}

}  // namespace user

namespace user {

namespace {

// The prefix must match exactly (case-sensitive) and be followed by at least one character.
// "\Registry\Machine\SYSTEM\X" opens "SYSTEM\X" below the local machine key. Failure returns
// invalid_handle_value with the last error set.
platform::reg_key open_machine_key(const std::string& kernel_path, std::uint32_t access) {
  constexpr std::string_view prefix = "\\Registry\\Machine\\";
  if (kernel_path.size() <= prefix.size() || kernel_path.compare(0, prefix.size(), prefix) != 0) {
    fail(error_file_not_found);
    return invalid_handle_value;
  }
  platform::reg_key key = 0;
  const std::uint32_t code =
      platform::reg_open_key(platform::hkey_local_machine, kernel_path.c_str() + prefix.size(), access, key);
  if (code != error_success) {
    fail(code);
    return invalid_handle_value;
  }
  return key;
}

}  // namespace

platform::reg_key setup_di_open_device_interface_reg_key(hdevinfo set, const sp_device_interface_data* interface_data,
                                                         std::uint32_t access) {
  const std::string path = setup_di_device_interface_key(set, interface_data);
  // An empty path means the lookup failed, and it has already set the last error.
  if (path.empty()) return invalid_handle_value;
  return open_machine_key(path, access);
}

platform::reg_key setup_di_open_dev_reg_key(hdevinfo set, const sp_devinfo_data* device, std::uint32_t access) {
  const std::string path = setup_di_device_key(set, device);
  if (path.empty()) return invalid_handle_value;
  return open_machine_key(path, access);
}

}  // namespace user

namespace user {

// Uninstalls through the port by instance id. The set's snapshot is not changed, so the device is
// still listed in it.
bool setup_di_remove_device(hdevinfo handle_value, const sp_devinfo_data* device) {
  auto set = info_set(handle_value);
  if (!set) return fail(error_invalid_handle);
  const device_record* record = device_of(*set, device);
  if (record == nullptr) return fail(error_invalid_parameter);
  device_port* port = current_device_port();
  if (port == nullptr) return fail(error_file_not_found);
  const std::uint32_t status = port->uninstall_device(record->instance_id);
  // An NT status that is not a success is turned into its Win32 code for the last error.
  if (!common::nt_success(status)) return fail(common::win32_code_of(status));
  return true;
}

// Splits at zero bytes and skips empty pieces: the bytes "a\0b\0\0" give {"a", "b"}.
std::vector<std::string> multi_string_texts(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> texts;
  std::string current;
  for (const std::uint8_t byte : data) {
    if (byte != 0) {
      current += static_cast<char>(byte);
    } else if (!current.empty()) {
      texts.push_back(std::move(current));
      current.clear();
    }
  }
  return texts;
}

// Reads the port's current devices, not a set; the last argument is ignored. Both outputs are
// zeroed first, so every return after the pointer check leaves them set.
std::uint32_t cm_get_devnode_status(std::uint32_t* status, std::uint32_t* problem, std::uint32_t dev_inst,
                                    std::uint32_t) {
  if (status == nullptr || problem == nullptr) return cr_invalid_pointer;
  *status = 0;
  *problem = 0;
  device_port* port = current_device_port();
  if (port == nullptr || dev_inst == 0) return cr_no_such_devnode;
  for (const device_record& record : port->devices()) {
    if (record.dev_inst != dev_inst) continue;
    if (!record.present) return cr_no_such_devnode;
    if (record.started) *status = dn_driver_loaded | dn_started;
    // A failed device reports only dn_has_problem, replacing the started flags. A present device
    // that is neither started nor failed returns success with status 0.
    if (record.failed) {
      *status = dn_has_problem;
      *problem = cm_prob_failed_start;
    }
    return cr_success;
  }
  return cr_no_such_devnode;
}

}  // namespace user
