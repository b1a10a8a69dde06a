#pragma once
// The identity the simulated interfaces present by default: the package's
// one supported USB vendor and product pair for both models (the model is
// told by the system-exclusive identity reply) and the maker's MIDI byte.

#include <cstdint>

#include "common/package_constants.h"

namespace sim {

inline constexpr uint16_t default_vendor_id = static_cast<uint16_t>(common::supported_usb_vendor_id);
inline constexpr uint16_t default_product_id = static_cast<uint16_t>(common::supported_usb_product_id);
inline constexpr uint8_t default_manufacturer_byte = common::midi_manufacturer_byte;

inline constexpr uint8_t model_byte_m9v = 0x48;   // 'H'
inline constexpr uint8_t model_byte_p34e = 0x49;  // 'I'

}  // namespace sim
