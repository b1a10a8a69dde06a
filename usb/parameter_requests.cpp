// Parameter requests: get, set and delete of named driver and device
// values, and the descriptor tables. Which names a client may write is
// decided by the parameter tables; how a value is stored, by the device.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/parameter_tables.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

namespace {

// The 8-bit name, or nothing when it has no NUL within its field.
bool name_of(const std::uint8_t* payload, std::string_view& name) {
  // The search is bounded by the field's size, so a name that fills the whole field without a NUL
  // is refused instead of being read past; a NUL in the first byte gives an empty name and still
  // succeeds.
  const auto* field = payload + offsetof(parameter_request, name);
  const void* nul = std::memchr(field, 0, sizeof(parameter_request::name));
  if (!nul) return false;
  name = std::string_view(reinterpret_cast<const char*>(field),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field));
  return true;
}

// Writes the value straight into the output just past the request header; capacity is the client's
// data_length, which for a get bounds the output room rather than describing input data.
nt_status get_value(request& r, std::uint32_t op, std::string_view name, std::uint32_t value_type,
                    std::uint32_t capacity) {
  std::uint32_t type = 0, length = 0;
  std::uint8_t* data = r.output + sizeof(parameter_request);
  const nt_status status = op == parameter_op_get_driver
                               ? r.device.get_driver_parameter(name, value_type, data, capacity, type, length)
                               : r.device.get_device_parameter(name, value_type, data, capacity, type, length);
  // On failure the output header is left as it was and only the status goes back.
  if (!nt_success(status)) return status;
  // Type and full length are reported even when the value is larger than the room, while the
  // answer length is clipped. For example, capacity 4 and a 10-byte value give data_length 10 in
  // the header and an answer of sizeof(parameter_request) + 4.
  write_u32(r.output, offsetof(parameter_request, value_type), type);
  write_u32(r.output, offsetof(parameter_request, data_length), length);
  return r.answer(status, static_cast<std::uint32_t>(sizeof(parameter_request)) + std::min(length, capacity));
}

}  // namespace

nt_status handle_parameter(request& r) {
  // The header fields are read at their structure offsets; data_length means input size for a set
  // and output room for a get.
  const std::uint32_t op = r.u32(offsetof(parameter_request, op));
  const std::uint32_t value_type = r.u32(offsetof(parameter_request, value_type));
  const std::uint32_t data_length = r.u32(offsetof(parameter_request, data_length));
  // In 64 bits, so that no length field can wrap the rule.
  if (r.payload_length < std::uint64_t{sizeof(parameter_request)} + data_length) return status_buffer_too_small;
  std::string_view name;
  // Every op needs a terminated name, gets included, before anything reaches the device.
  if (!name_of(r.payload, name)) return status_invalid_parameter;
  // The length check above guarantees data_length bytes here.
  const std::uint8_t* data = r.payload + sizeof(parameter_request);
  switch (op) {
    case parameter_op_get_driver:
    case parameter_op_get_device:
      return get_value(r, op, name, value_type, data_length);
    case parameter_op_set_driver:
      // Set and delete are gated by the writable-name rule; the two gets are not.
      if (!is_client_writable_parameter(name)) return status_invalid_parameter;
      return r.device.set_driver_parameter(name, value_type, data, data_length);
    case parameter_op_set_device:
      if (!is_client_writable_parameter(name)) return status_invalid_parameter;
      return r.device.set_device_parameter(name, value_type, data, data_length);
    case parameter_op_delete_driver:
      if (!is_client_writable_parameter(name)) return status_invalid_parameter;
      return r.device.delete_driver_parameter(name);
    case parameter_op_delete_device:
      if (!is_client_writable_parameter(name)) return status_invalid_parameter;
      return r.device.delete_device_parameter(name);
    // Any other op value is refused without touching the device.
    default:
      return status_invalid_parameter;
  }
}

// The descriptor is zeroed first and copied into the answer only on success; the answer length is
// the full request size whatever the status.
nt_status handle_param_descriptor(request& r) {
  ru_param_descriptor descriptor{};
  const nt_status status =
      r.device.get_parameter_descriptor(r.u32(offsetof(param_descriptor_request, kind)),
                                        r.u32(offsetof(param_descriptor_request, index)), descriptor);
  if (nt_success(status)) r.put(descriptor, offsetof(param_descriptor_request, descriptor));
  return r.answer(status, sizeof(param_descriptor_request));
}

}  // namespace usb
