/*
 * Gives the base services their default parameters, reads the driver-wide timestamp setting, and
 * keeps one shared do-nothing instance.
 */
#include "usb/engine_device_services.h"

#include "usb/driver_globals.h"

namespace usb {

const usb_param_values& engine_device_services::live_parameters() const {
  static usb_param_values defaults{usb_device_param_table()};
  // The comma expression clamps the static defaults once, on the first call, before any caller
  // gets them.
  [[maybe_unused]] static const bool clamped = (clamp_loaded_device_parameters(defaults), true);
  return defaults;
}

std::uint32_t engine_device_services::midi_timestamp_st() const {
  return the_driver().parameters.get(driver_param_midi_timestamp_st);
}

engine_device_services& no_device_services() {
  static engine_device_services none;
  return none;
}

}  // namespace usb
