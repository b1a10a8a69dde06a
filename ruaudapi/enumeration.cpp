// Finds the package's device interfaces among the audio-category kernel
// streaming interfaces of the present devices.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/bounded_text.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/setup_api.h"
#include "ruaudapi/ruaudapi.h"

namespace {

constexpr std::uint32_t detail_buffer_size = 5 + 1024;

// The interface's path, or false when it does not fit the record's field.
bool interface_path(user::hdevinfo set, user::sp_device_interface_data& interface_data, char (&path)[260]) {
  // The buffer is aligned for the record type it is cast to, whose first field is a 32-bit size.
  alignas(std::uint32_t) char buffer[detail_buffer_size] = {};
  auto* detail = reinterpret_cast<user::sp_device_interface_detail_data_a*>(buffer);
  // cb_size holds the record's own size, not the buffer's; the buffer size is passed separately.
  detail->cb_size = sizeof(user::sp_device_interface_detail_data_a);
  std::uint32_t required = 0;
  if (!user::setup_di_get_device_interface_detail(set, &interface_data, detail, sizeof buffer, &required, nullptr))
    return false;
  // The scan is bounded by the buffer less its leading 4 bytes, so a path without a NUL stops at
  // the buffer's end.
  const std::size_t length = strnlen(detail->device_path, sizeof buffer - 4);
  // The path must fit together with its NUL, so 259 characters is the longest a 260-byte field
  // accepts.
  if (length >= sizeof path) return false;
  std::memcpy(path, detail->device_path, length);
  path[length] = '\0';
  return true;
}

// Records sort by sort_key, and records with equal keys sort by ordinal.
bool record_before(const device_enum_t& a, const device_enum_t& b) {
  const int by_key = std::strncmp(a.sort_key, b.sort_key, sizeof a.sort_key);
  if (by_key != 0) return by_key < 0;
  return a.ordinal < b.ordinal;
}

}  // namespace

// Opens each audio-category interface of each present device with a scratch object. Every one that
// opens and whose kind shares a bit with kind_mask is recorded, up to *count items. *count then
// becomes the number filled and the items are sorted.
int enum_compatible_devices(const char* client_id, char* filter, device_enum_t* items, int* count, int kind_mask) {
  if (filter == nullptr || items == nullptr || count == nullptr || *count < 0) return ruapi_error_null_argument;
  const int capacity = *count;
  const user::hdevinfo set =
      user::setup_di_get_class_devs(&ks::category_audio, nullptr, user::digcf_present | user::digcf_deviceinterface);
  if (set == user::invalid_handle_value) return ruapi_error_no_device_list;
  // All capacity entries are zeroed, including those that stay unused.
  std::memset(items, 0, sizeof(device_enum_t) * static_cast<std::size_t>(capacity));

  std::unique_ptr<iAudioDevice> scratch(new (std::nothrow) iAudioDevice());
  int filled = 0;
  // If the scratch object cannot be made, the call still returns 0 with a count of 0.
  if (scratch) {
    user::sp_devinfo_data device{sizeof device, {}, 0, 0};
    for (std::uint32_t d = 0; filled < capacity && user::setup_di_enum_device_info(set, d, &device); ++d) {
      int from_this_device = 0;
      user::sp_device_interface_data interface_data{sizeof interface_data, {}, 0, 0};
      for (std::uint32_t i = 0;
           filled < capacity &&
           user::setup_di_enum_device_interfaces(set, &device, &ks::category_audio, i, &interface_data);
           ++i) {
        char path[260];
        if (!interface_path(set, interface_data, path)) continue;
        // The interface is opened with no handler, so no watcher thread starts during enumeration.
        if (scratch->open(path, client_id, nullptr) == 0 &&
            (scratch->info().kind & static_cast<std::uint32_t>(kind_mask)) != 0) {
          device_enum_t& item = items[filled++];
          // The ordinal counts the matches within one device, so the sort keeps a device's
          // interfaces in their enumeration order.
          item.ordinal = from_this_device++;
          std::memcpy(item.hardware_id, scratch->info().hardware_id, sizeof item.hardware_id);
          item.hardware_id[sizeof item.hardware_id - 1] = '\0';
          common::copy_text_in(item.display_name, scratch->custom_name());
          const std::string serial = common::copy_text_out(scratch->info().serial_number);
          // The key is the serial up to its first '/'. For a serial without a slash, find returns
          // npos and the whole serial is used.
          common::copy_text_in(item.sort_key, serial.substr(0, serial.find('/')));
          std::memcpy(item.device_path, path, sizeof item.device_path);
        }
        // Closing after every interface, matched or not, resets the scratch object before the next
        // open.
        scratch->close();
      }
    }
  }
  user::setup_di_destroy_device_info_list(set);
  *count = filled;
  // The stable sort keeps enumeration order for records whose key and ordinal are equal.
  if (filled > 0) std::stable_sort(items, items + filled, record_before);
  return 0;
}
