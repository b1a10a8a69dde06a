/*
 * Loads the driver and device parameter tables for a mask and clamps the loaded device values. It
 * writes named device parameters and mirrors the live ones, which are 32-bit values, into the live
 * set and the client. It also turns a direct buffer size into a packets-per-descriptor write made
 * through the device.
 */
#include "usb/usb_device_parameters.h"

#include <cstring>

#include "common/text_compare.h"
#include "usb/audio_device.h"
#include "usb/driver_globals.h"
#include "usb/parameter_registry.h"

namespace usb {

void load_usb_parameters(AudioDevice& device, usb_param_values& live, std::uint32_t mask) {
  load_param_table(driver_param_table(), the_driver().parameters.values, mask, param_key_kind::driver, nullptr);
  load_param_table(usb_device_param_table(), live.values, mask, param_key_kind::device, &device);
  clamp_loaded_device_parameters(live);
}

nt_status set_usb_device_parameter(AudioDevice& device, usb_param_values& live, std::string_view name,
                                   std::uint32_t type, const std::uint8_t* data, std::uint32_t length,
                                   const client_configure& configure) {
  const bool live_name = is_live_parameter_name(name);
  // The size check comes before the write, so a live value that is not 4 bytes is never stored.
  if (live_name && length != 4) return common::status_invalid_parameter;
  const nt_status status = write_parameter(param_key_kind::device, &device, name, type, data, length);
  if (!common::nt_success(status)) return status;
  // Names compare as the registry stores them, ignoring case.
  auto is = [name](std::string_view known) { return common::equals_ignoring_case(known, name); };
  // The new value is stored but not mirrored into the live set; it takes effect after a reset.
  if (is("def_sr") || is("clock_source")) return common::status_reset_needed;
  if (!live_name) return common::status_success;
  std::uint32_t value;
  std::memcpy(&value, data, 4);
  if (is("isoch_packets_per_descriptor")) {
    // Only the live copy and the client get the clamped value; the stored value stays as written.
    value = clamp_packets_per_transfer(value);
    live.set(usb_param_isoch_packets_per_descriptor, value);
    if (configure) configure(client_config_packets_per_transfer, value);
  } else if (is("mute_wdm")) {
    live.set(usb_param_mute_wdm, value);
  } else if (is("mute_asio")) {
    live.set(usb_param_mute_asio, value);
  } else {
    // Any live name not matched above lands here.
    live.set(usb_param_dynamic_isoch_buffer, value);
  }
  return common::status_success;
}

nt_status set_usb_direct_buffer_size(AudioDevice& device, const usb_param_values& live, std::int32_t frames,
                                     std::int32_t rate) {
  // With the dynamic buffer off, or a zero frame count or rate, nothing is written and success is
  // returned.
  if (live.get(usb_param_dynamic_isoch_buffer) == 0 || frames == 0 || rate == 0) return common::status_success;
  const std::uint32_t packets = packets_for_direct_buffer(frames, rate);
  std::uint8_t data[4];
  std::memcpy(data, &packets, sizeof data);
  // The write goes through the device's override, so the clamp and the client update above apply.
  return device.set_device_parameter("isoch_packets_per_descriptor", common::parameter_type_number, data, 4);
}

}  // namespace usb
