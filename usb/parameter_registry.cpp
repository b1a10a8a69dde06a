/*
 * Reads and writes parameters as registry values under a key opened for each call. open_key wraps
 * open_parameter_key and closes the handle at scope end, and query_partial reads one value into a
 * fixed 160-byte partial-information buffer. load_param_table stores 4-byte values into atomic
 * targets, read_parameter falls back on a table default, write_parameter maps protocol types to
 * registry types, and delete_parameter ignores failures.
 */
#include "usb/parameter_registry.h"

#include <cstring>
#include <string>

#include "common/wide_text.h"
#include "platform/registry/nt_registry.h"
#include "usb/audio_device.h"
#include "usb/driver_globals.h"

namespace usb {
namespace reg = platform::registry;
namespace {

nt_status status_of(reg::nt_status status) { return static_cast<nt_status>(status); }

// Closes the key when the scope ends.
class open_key {
 public:
  open_key(param_key_kind kind, AudioDevice* device, std::uint32_t access)
      : status_(open_parameter_key(kind, device, access, key_)) {}
  ~open_key() {
    // A failed open is never closed.
    if (common::nt_success(status_)) reg::nt_close_key(key_);
  }
  open_key(const open_key&) = delete;
  open_key& operator=(const open_key&) = delete;

  nt_status status() const { return status_; }
  reg::key_handle key() const { return key_; }

 private:
  // key_ is declared before status_, so it is zeroed before the constructor's open writes the
  // handle into it; reordering the members would let this initialiser overwrite an opened handle.
  reg::key_handle key_ = 0;
  nt_status status_;
};

// Both string kinds answer as text and a DWORD as a number; every other registry type answers as
// bytes.
std::uint32_t protocol_type_of(std::uint32_t registry_type) {
  if (registry_type == reg::reg_sz || registry_type == reg::reg_expand_sz) return common::parameter_type_text;
  if (registry_type == reg::reg_dword) return common::parameter_type_number;
  return common::parameter_type_bytes;
}

struct read_buffer {
  alignas(8) std::uint8_t bytes[parameter_read_buffer];
  const reg::key_value_partial_information_record& record() const {
    return *reinterpret_cast<const reg::key_value_partial_information_record*>(bytes);
  }
};

nt_status query_partial(reg::key_handle key, std::u16string_view name, read_buffer& buffer) {
  std::uint32_t result_length = 0;
  return status_of(reg::nt_query_value_key(key, name, reg::key_value_partial_information, buffer.bytes,
                                           sizeof buffer.bytes, &result_length));
}

}  // namespace

nt_status open_parameter_key(param_key_kind kind, AudioDevice* device, std::uint32_t access, reg::key_handle& key) {
  if (kind == param_key_kind::device && device) {
    const nt_status status = device->open_device_key(access, key);
    // Every failure to open the device key is folded into status_unsuccessful, so the device's own
    // status is not returned.
    return common::nt_success(status) ? status : common::status_unsuccessful;
  }
  const std::u16string path = the_driver().service_key_path();
  if (path.empty()) return common::status_object_name_not_found;
  return status_of(reg::nt_open_key(key, access, path));
}

void load_param_table(std::span<const ParamTableEntry> table, std::atomic<std::uint32_t>* targets, std::uint32_t mask,
                      param_key_kind kind, AudioDevice* device) {
  // Without a device the driver key is read, whatever kind was asked for.
  if (!device) kind = param_key_kind::driver;
  open_key key(kind, device, reg::key_query_value);
  if (!common::nt_success(key.status())) return;
  for (const auto& row : table) {
    // A row carrying any flag outside mask is skipped; with a mask of 0, only rows without flags
    // load.
    if ((row.flags & ~mask) != 0) continue;
    read_buffer buffer{};
    // A value of another size would leave part of the target undefined.
    if (common::nt_success(query_partial(key.key(), row.name, buffer)) && buffer.record().data_length == 4) {
      std::uint32_t value;
      std::memcpy(&value, buffer.record().data, 4);
      targets[row.target].store(value, std::memory_order_relaxed);
    } else if ((row.flags & param_keep_when_missing) == 0) {
      targets[row.target].store(row.default_value, std::memory_order_relaxed);
    }
  }
}

nt_status read_parameter(param_key_kind kind, AudioDevice* device, std::string_view name,
                         std::span<const ParamTableEntry> defaults, std::uint8_t* data, std::uint32_t capacity,
                         std::uint32_t& type, std::uint32_t& length) {
  open_key key(kind, device, reg::key_query_value);
  if (!common::nt_success(key.status())) return key.status();
  read_buffer buffer{};
  const nt_status status = query_partial(key.key(), common::widen_8bit(name), buffer);
  if (common::nt_success(status)) {
    const auto& record = buffer.record();
    type = protocol_type_of(record.type);
    length = record.data_length;
    // The length is reported even when the data is not copied, so a caller with too little
    // capacity learns the size; an empty value copies nothing.
    if (capacity >= record.data_length && record.data_length > 0) std::memcpy(data, record.data, record.data_length);
    return common::status_success;
  }
  // This is reached only when the query failed: a name in the defaults table answers its default
  // as 4 bytes of the bytes type, not the number type.
  if (const ParamTableEntry* row = find_param_row(defaults, name)) {
    type = common::parameter_type_bytes;
    length = 4;
    if (capacity >= 4) std::memcpy(data, &row->default_value, 4);
    return common::status_success;
  }
  // A value the read buffer cannot hold can never be read: it counts as
  // missing rather than as a partial answer the caller could retry.
  if (status == common::status_buffer_overflow || status == common::status_buffer_too_small)
    return common::status_object_name_not_found;
  return status;
}

nt_status write_parameter(param_key_kind kind, AudioDevice* device, std::string_view name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t registry_type;
  std::u16string text;
  const void* bytes = data;
  std::uint32_t size = length;
  switch (type) {
    case common::parameter_type_number:
      if (length != 4) return common::status_invalid_parameter;
      registry_type = reg::reg_dword;
      break;
    case common::parameter_type_text:
      // Each 8-bit character becomes two bytes, so text of up to 32767 characters is accepted and
      // anything longer is refused.
      if (std::uint64_t{length} * 2 > counted_string_max_bytes) return common::status_invalid_parameter;
      text = common::widen_8bit(std::string_view(reinterpret_cast<const char*>(data), length));
      registry_type = reg::reg_sz;
      bytes = text.data();
      // The stored size is the wide text's bytes without a terminator, so 5 characters give 10
      // bytes.
      size = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
      break;
    case common::parameter_type_bytes:
      registry_type = reg::reg_binary;
      break;
    default:
      return common::status_invalid_parameter;
  }
  open_key key(kind, device, reg::key_set_value);
  if (!common::nt_success(key.status())) return key.status();
  return status_of(reg::nt_set_value_key(key.key(), common::widen_8bit(name), registry_type, bytes, size));
}

nt_status delete_parameter(param_key_kind kind, AudioDevice* device, std::string_view name) {
  // A device value is deleted with full access, while a driver value needs only set-value access.
  open_key key(kind, device, kind == param_key_kind::device ? reg::key_all_access : reg::key_set_value);
  // A failed open or delete is ignored, and the call still answers success.
  if (common::nt_success(key.status())) reg::nt_delete_value_key(key.key(), common::widen_8bit(name));
  return common::status_success;
}

}  // namespace usb
