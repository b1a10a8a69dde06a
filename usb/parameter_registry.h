#pragma once
// Driver and device parameters as named registry values: loading a
// parameter table, and the get, set and delete that the parameter request
// runs. Driver parameters live in the driver's service key, device
// parameters in the device's hardware key.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry/registry_store.h"
#include "usb/parameter_tables.h"

namespace usb {

class AudioDevice;

enum class param_key_kind : std::uint32_t { device = 1, driver = 2 };

// Largest value a read can return: a 160-byte partial-information buffer.
inline constexpr std::uint32_t parameter_read_buffer = 160;
inline constexpr std::uint32_t parameter_max_data = parameter_read_buffer - 12;
// A counted wide string holds at most this many bytes.
inline constexpr std::uint32_t counted_string_max_bytes = 0xFFFE;

// Opens the device key through the device (failure: status_unsuccessful) or
// the service key (its own status). A driver key is opened when device is null.
nt_status open_parameter_key(param_key_kind kind, AudioDevice* device, std::uint32_t access,
                             platform::registry::key_handle& key);

// Loads every row whose flags are within mask. Only a value of exactly 4 data
// bytes is taken; anything else, or a missing value, gives the default.
void load_param_table(std::span<const ParamTableEntry> table, std::atomic<std::uint32_t>* targets, std::uint32_t mask,
                      param_key_kind kind, AudioDevice* device);

// Reads a value: its protocol type (1 number, 2 text, 4 bytes), its stored
// length, and its data when capacity holds it. A missing value of a table's
// row answers the row's default as 4 bytes of type 4; a value longer than
// parameter_max_data is missing too.
nt_status read_parameter(param_key_kind kind, AudioDevice* device, std::string_view name,
                         std::span<const ParamTableEntry> defaults, std::uint8_t* data, std::uint32_t capacity,
                         std::uint32_t& type, std::uint32_t& length);

// Writes a value of protocol type 1 (exactly 4 bytes), 2 (8-bit text, stored
// wide) or 4 (bytes); anything else answers status_invalid_parameter.
nt_status write_parameter(param_key_kind kind, AudioDevice* device, std::string_view name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t length);

// Deletes a value; always succeeds.
nt_status delete_parameter(param_key_kind kind, AudioDevice* device, std::string_view name);

}  // namespace usb
