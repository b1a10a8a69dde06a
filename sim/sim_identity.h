#pragma once
// The identity the simulated interfaces present by default.

#include <cstdint>

namespace sim {

// One USB vendor and product pair for both models; the model is told by the
// system-exclusive identity reply.
inline constexpr uint16_t default_vendor_id = 0x1D6B;
inline constexpr uint16_t default_product_id = 0x0A19;
inline constexpr uint8_t default_manufacturer_byte = 0x4A;

inline constexpr uint8_t model_byte_m9v = 0x48;   // 'H'
inline constexpr uint8_t model_byte_p34e = 0x49;  // 'I'

}  // namespace sim
