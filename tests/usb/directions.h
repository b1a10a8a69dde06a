#pragma once
// The two stream directions under the short names the format tables use.

#include <cstdint>

#include "usb/format_record.h"

namespace usb_test {

inline constexpr std::uint32_t out = usb::format_direction_output;
inline constexpr std::uint32_t in = usb::format_direction_input;

}  // namespace usb_test
