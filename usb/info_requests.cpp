// Requests that fill information records: device, driver and extended
// device information, buffer limits, latencies, streaming status, channel
// descriptions and input monitoring.

#include <cstring>

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/driver_info.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

nt_status handle_device_info(request& r) {
  device_info record{};
  // Fills the record for the request's engine; no status comes back from the device, so this
  // request always succeeds.
  r.device.get_device_info(r.engine, record);
  r.put(record);
  return r.answer(status_success, sizeof record);
}

nt_status handle_driver_info(request& r) {
  driver_info record{};
  fill_driver_info(record);
  r.put(record);
  return r.answer(status_success, sizeof record);
}

nt_status handle_device_info_ex(request& r) {
  device_info_ex record{};
  // The record is copied out only on success, but its size is answered either way.
  const nt_status status = r.device.get_device_info_ex(record);
  if (nt_success(status)) r.put(record);
  return r.answer(status, sizeof record);
}

nt_status handle_buffer_limits(request& r) {
  buffer_limits_request record{};
  // The rate bit is read from the input and echoed back in the record with the limits.
  record.rate_bit = r.u32(0);
  const nt_status status =
      r.device.get_buffer_limits(record.rate_bit, record.minimum, record.maximum, record.preferred, record.granularity);
  // The record and its size go back even when the limits failed, together with the limits' status.
  r.put(record);
  r.returned = sizeof record;  // also when the limits failed
  return status;
}

nt_status handle_latencies(request& r) {
  latency_info_t record{};
  // Any failure of the latencies is answered as status_not_supported.
  if (!nt_success(r.device.get_latencies(record))) return status_not_supported;
  r.put(record);
  return r.answer(status_success, sizeof record);
}

nt_status handle_streaming_status(request& r) {
  streaming_status_t record{};
  const nt_status status = r.device.get_streaming_status(record);
  if (nt_success(status)) r.put(record);
  return r.answer(status, sizeof record);
}

nt_status handle_describe_channel(request& r) {
  const std::uint32_t index = r.u32(offsetof(channel_info_request, channel_index));
  channel_info_t info{};
  const nt_status status = r.device.describe_channel(r.engine, index, info);
  // The channel index is echoed in the output before the status is known; the description follows
  // only on success.
  write_u32(r.output, offsetof(channel_info_request, channel_index), index);
  if (nt_success(status)) r.put(info, offsetof(channel_info_request, info));
  return r.answer(status, sizeof(channel_info_request));
}

nt_status handle_input_monitoring(request& r) {
  std::int32_t values[5];
  std::memcpy(values, r.payload, sizeof values);
  // The five monitoring values go to the device for the request's engine, and the size of the
  // whole request record is answered.
  return r.answer(r.device.set_input_monitoring(r.engine, values), sizeof(input_monitoring_request));
}

}  // namespace usb
