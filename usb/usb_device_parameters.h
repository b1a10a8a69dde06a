#pragma once
// The USB device's parameter behaviour, for the device class to call from its
// operations: loading both tables with the limits, the live values that a
// set changes at once, and the packets-per-transfer hook of direct-stream
// buffers.

#include <cstdint>
#include <functional>
#include <string_view>

#include "usb/in_driver_client.h"
#include "usb/parameter_tables.h"

namespace usb {

class AudioDevice;

// Told of a configuration change for the in-driver client (kind, value).
using client_configure = std::function<void(std::uint32_t kind, std::uint32_t value)>;

// Loads the driver table into the driver globals and the device table into
// live, then applies the ranges.
void load_usb_parameters(AudioDevice& device, usb_param_values& live, std::uint32_t mask);

// Writes the value, then: "def_sr" and "clock_source" answer
// status_reset_needed; the four live names take effect at once (packets per
// transfer clamped and passed to the client); any other name waits for the
// next load. A live name needs exactly 4 bytes. Names match ignoring case,
// as the registry stores them.
nt_status set_usb_device_parameter(AudioDevice& device, usb_param_values& live, std::string_view name,
                                   std::uint32_t type, const std::uint8_t* data, std::uint32_t length,
                                   const client_configure& configure);

// Sets the packets per transfer from a direct-stream buffer when
// "dynamic_isoch_buffer" is on; stored and live.
nt_status set_usb_direct_buffer_size(AudioDevice& device, const usb_param_values& live, std::int32_t frames,
                                     std::int32_t rate);

}  // namespace usb
