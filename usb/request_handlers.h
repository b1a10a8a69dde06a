#pragma once
// One small handler per private request code (or group of codes), called by
// the device's request table once the record passed its size rule. Each
// answers a status and sets the returned byte count through the request.
//
// Threads and locks: handlers run in the caller's thread under the class
// device lock and the device mutex (taken by the property handler).

#include <cstdint>
#include <cstring>

#include "common/status.h"
#include "usb/wire_access.h"

namespace usb {

using common::nt_status;

class AudioDevice;
struct FilterContext;
class stream_engine;

struct request {
  AudioDevice& device;
  FilterContext& session;
  stream_engine& engine;
  const std::uint8_t* payload;
  std::uint8_t* output;
  std::uint32_t payload_length;
  std::uint32_t output_length;
  std::uint32_t& returned;

  std::uint32_t u32(std::size_t offset) const { return read_u32(payload, offset); }
  template <typename Record>
  void put(const Record& record, std::size_t offset = 0) {
    std::memcpy(output + offset, &record, sizeof record);
  }
  // Answers status, reporting size bytes when it succeeded.
  nt_status answer(nt_status status, std::uint32_t size) {
    returned = common::nt_success(status) ? size : 0;
    return status;
  }
};

using request_handler = nt_status (*)(request& r);

// Sessions and resets (session_requests.cpp).
nt_status handle_open(request& r);
nt_status handle_close(request& r);
nt_status handle_reset(request& r);
nt_status handle_notification(request& r);

// Device groups (group_requests.cpp).
nt_status handle_join(request& r);
nt_status handle_release(request& r);
nt_status handle_get_status(request& r);

// Parameters (parameter_requests.cpp).
nt_status handle_parameter(request& r);
nt_status handle_param_descriptor(request& r);

// Information records (info_requests.cpp).
nt_status handle_device_info(request& r);
nt_status handle_driver_info(request& r);
nt_status handle_device_info_ex(request& r);
nt_status handle_buffer_limits(request& r);
nt_status handle_latencies(request& r);
nt_status handle_streaming_status(request& r);
nt_status handle_describe_channel(request& r);
nt_status handle_input_monitoring(request& r);

// Rates and clocks (rate_clock_requests.cpp).
nt_status handle_samplerate(request& r);
nt_status handle_clocksource(request& r);

// Direct-stream buffers (direct_stream_requests.cpp).
nt_status handle_create_buffers(request& r);
nt_status handle_release_buffers(request& r);
nt_status handle_check_format(request& r);

}  // namespace usb
