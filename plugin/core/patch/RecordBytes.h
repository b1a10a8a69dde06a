// Little-endian 32-bit words in stored patch records and bank files.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

// Builds the word from four bytes, lowest first, whatever the host's byte order; p must point at
// four readable bytes. Example: 01 02 00 00 reads 0x0201, that is 513.
inline std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Keeps the bits: FF FF FF FF reads -1, and readF32 takes the same bits as an IEEE float.
inline std::int32_t readI32(const std::uint8_t* p) { return static_cast<std::int32_t>(readU32(p)); }
inline float readF32(const std::uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

inline void writeU32(std::uint8_t* p, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(value >> (8 * b));
}
// Grows the vector by four and writes at its old end, so the words follow in call order.
inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  writeU32(out.data() + at, value);
}
inline void appendI32(std::vector<std::uint8_t>& out, std::int32_t value) { appendU32(out, static_cast<std::uint32_t>(value)); }
inline void appendF32(std::vector<std::uint8_t>& out, float value) { appendU32(out, std::bit_cast<std::uint32_t>(value)); }
