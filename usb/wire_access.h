#pragma once
// Unaligned little-endian 32-bit fields of request buffers.

#include <cstdint>
#include <cstring>

namespace usb {

inline std::uint32_t read_u32(const std::uint8_t* bytes, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

inline void write_u32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace usb
