#pragma once
// The handler of the private property on every filter, pin and node: checks
// the request header and the session, takes the device's locks and runs the
// device's request table.

#include <cstdint>

#include "common/status.h"

namespace usb {

using common::nt_status;
class AudioDevice;

// What the kernel streaming layer keeps for a filter handle: its device and
// the session id it was opened with (never an address).
struct filter_binding {
  AudioDevice* device = nullptr;
  std::uint32_t session_id = 0;
};

// The smallest property the kernel streaming layer passes on.
inline constexpr std::uint32_t minimum_property_size = 32;

// property: the request's input (header, record, trailer); data: its output.
nt_status private_property_handler(const filter_binding* filter, const std::uint8_t* property,
                                   std::uint32_t property_length, std::uint8_t* data, std::uint32_t data_length,
                                   std::uint32_t& returned);

}  // namespace usb
