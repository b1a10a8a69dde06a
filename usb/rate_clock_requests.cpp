// Sample-rate and clock-source requests.

#include <cstring>

#include "common/control_request.h"
#include "common/sample_rates.h"
#include "usb/audio_device.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

namespace {

// Rates that some isochronous engine of the device can run.
std::uint32_t device_rate_mask(const AudioDevice& device) {
  // A rate counts when any isochronous audio engine supports it; other engines add no bits, so a
  // device with none yields 0.
  std::uint32_t rates = 0;
  for (const auto& engine : device.engines())
    if (engine->is_isochronous_audio()) rates |= engine->rate_mask();
  return rates;
}

}  // namespace

// One record carries op and value in both directions: set reads value from the payload, while get
// and get_mask write the value field of the output.
nt_status handle_samplerate(request& r) {
  const std::uint32_t value = r.u32(offsetof(samplerate_request, value));
  nt_status status = status_success;
  switch (r.u32(offsetof(samplerate_request, op))) {
    case samplerate_op_get:
      // The get ops do not test value; it is read above for every op but only set uses it.
      write_u32(r.output, offsetof(samplerate_request, value), r.device.get_samplerate(r.engine));
      break;
    case samplerate_op_set:
      // A rate no engine can run would leave the device without audio after the reset.
      if ((rate_to_bit(value) & device_rate_mask(r.device)) == 0) return status_invalid_parameter;
      status = r.device.set_samplerate(r.engine, value);
      break;
    case samplerate_op_get_mask:
      write_u32(r.output, offsetof(samplerate_request, value), r.device.get_samplerate_mask(r.engine));
      break;
    default:
      // An unknown op returns directly, leaving returned at whatever the caller set.
      return status_invalid_parameter;
  }
  // answer reports the whole record size only on success, so a failed set returns its status with
  // zero bytes.
  return r.answer(status, sizeof(samplerate_request));
}

nt_status handle_clocksource(request& r) {
  const std::uint32_t value = r.u32(offsetof(clocksource_request, value));
  nt_status status = status_success;
  switch (r.u32(offsetof(clocksource_request, op))) {
    case clocksource_op_get: {
      // Zeroed so that fields get_clock_status leaves unset go out as zero; its return value
      // becomes the value field, and the status block is copied after it.
      clock_status_t clock{};
      write_u32(r.output, offsetof(clocksource_request, value), r.device.get_clock_status(r.engine, clock));
      r.put(clock, offsetof(clocksource_request, status));
      break;
    }
    case clocksource_op_set:
      status = r.device.set_clocksource(r.engine, value);
      break;
    case clocksource_op_get_mask:
      write_u32(r.output, offsetof(clocksource_request, value), r.device.get_clocksource_mask(r.engine));
      break;
    case clocksource_op_get_name: {
      // The name is built in a zeroed local 64-byte buffer and copied only on success, so a failed
      // lookup leaves the output's name field as it was; here value selects the clock source.
      char name[64] = {};
      status = r.device.get_clocksource_name(r.engine, value, name);
      if (nt_success(status)) std::memcpy(r.output + offsetof(clocksource_request, name), name, sizeof name);
      break;
    }
    default:
      return status_invalid_parameter;
  }
  return r.answer(status, sizeof(clocksource_request));
}

}  // namespace usb
