#pragma once
// The device-installation queries that the package's programs make: device
// information sets of present devices or of device-interface categories,
// interface details with the device path, device registry properties and
// the registry key of an interface. Failures set the last error.

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/registry/registry.h"
#include "platform/user/file_api.h"

namespace user {

using hdevinfo = handle;

inline constexpr std::uint32_t digcf_default = 0x01;
inline constexpr std::uint32_t digcf_present = 0x02;
inline constexpr std::uint32_t digcf_allclasses = 0x04;
inline constexpr std::uint32_t digcf_deviceinterface = 0x10;

inline constexpr std::uint32_t spint_active = 0x1;
inline constexpr std::uint32_t spint_removed = 0x4;

#pragma pack(push, 1)
struct sp_devinfo_data {
  std::uint32_t cb_size;
  common::guid class_guid;
  std::uint32_t dev_inst;
  std::uint32_t reserved;
};
static_assert(sizeof(sp_devinfo_data) == 28);

struct sp_device_interface_data {
  std::uint32_t cb_size;
  common::guid interface_class_guid;
  std::uint32_t flags;
  std::uint32_t reserved;
};
static_assert(sizeof(sp_device_interface_data) == 28);

// The caller sets cb_size to 5 (the fixed part of the record) and passes
// a buffer long enough for the path behind it.
struct sp_device_interface_detail_data_a {
  std::uint32_t cb_size;
  char device_path[1];
};
static_assert(sizeof(sp_device_interface_detail_data_a) == 5);
#pragma pack(pop)

// category: with digcf_deviceinterface, the interface category whose
// devices the set holds; otherwise ignored unless digcf_allclasses is absent,
// in which case the set is empty. digcf_present keeps present devices (and
// their enabled interfaces) only.
hdevinfo setup_di_get_class_devs(const common::guid* category, const char* enumerator, std::uint32_t flags);
bool setup_di_destroy_device_info_list(hdevinfo set);
bool setup_di_enum_device_info(hdevinfo set, std::uint32_t index, sp_devinfo_data* device);
// device: null for every device of the set.
bool setup_di_enum_device_interfaces(hdevinfo set, const sp_devinfo_data* device, const common::guid* category,
                                     std::uint32_t index, sp_device_interface_data* interface_data);
bool setup_di_get_device_interface_detail(hdevinfo set, const sp_device_interface_data* interface_data,
                                          sp_device_interface_detail_data_a* detail, std::uint32_t detail_size,
                                          std::uint32_t* required_size, sp_devinfo_data* device);
bool setup_di_get_device_registry_property(hdevinfo set, const sp_devinfo_data* device, std::uint32_t property,
                                           std::uint32_t* type, std::uint8_t* buffer, std::uint32_t size,
                                           std::uint32_t* required_size);
// Open the interface's registry key, or the device's hardware parameter
// key, through the registry's user-mode face; invalid_handle_value on failure.
platform::reg_key setup_di_open_device_interface_reg_key(hdevinfo set, const sp_device_interface_data* interface_data,
                                                         std::uint32_t access);
platform::reg_key setup_di_open_dev_reg_key(hdevinfo set, const sp_devinfo_data* device, std::uint32_t access);

// Removes the device (present or not) from the machine, as the class
// installer's removal does.
bool setup_di_remove_device(hdevinfo set, const sp_devinfo_data* device);

// The texts of a multi-string property's bytes (empty texts dropped).
std::vector<std::string> multi_string_texts(const std::vector<std::uint8_t>& data);

// The node status of a device (dev_inst from sp_devinfo_data): a device that
// is not present answers cr_no_such_devnode.
inline constexpr std::uint32_t cr_success = 0x00;
inline constexpr std::uint32_t cr_invalid_pointer = 0x03;
inline constexpr std::uint32_t cr_no_such_devnode = 0x0D;
inline constexpr std::uint32_t dn_driver_loaded = 0x00000002;
inline constexpr std::uint32_t dn_started = 0x00000008;
inline constexpr std::uint32_t dn_has_problem = 0x00000400;
inline constexpr std::uint32_t cm_prob_failed_start = 10;
std::uint32_t cm_get_devnode_status(std::uint32_t* status, std::uint32_t* problem, std::uint32_t dev_inst,
                                    std::uint32_t flags);

// The registry path (kernel form) of the interface's key; empty on failure.
std::string setup_di_device_interface_key(hdevinfo set, const sp_device_interface_data* interface_data);
// The registry path (kernel form) of the device's hardware parameter key.
std::string setup_di_device_key(hdevinfo set, const sp_devinfo_data* device);
// The device's instance id; empty on failure.
std::string setup_di_device_instance_id(hdevinfo set, const sp_devinfo_data* device);

}  // namespace user
