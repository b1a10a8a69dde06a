#pragma once
// Little-endian samples of 2, 3 or 4 bytes, held left-justified in 32 bits.

#include <cstdint>

namespace sim {

inline int32_t decode_sample(const uint8_t* p, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * (b + 4 - bytes));
  return static_cast<int32_t>(v);
}

inline void encode_sample(int32_t value, uint8_t* p, unsigned bytes) {
  auto v = static_cast<uint32_t>(value);
  for (unsigned b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(v >> (8 * (b + 4 - bytes)));
}

}  // namespace sim
