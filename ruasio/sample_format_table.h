#pragma once
// The sample formats the ASIO driver offers: each format bit of the kernel
// with its ASIO sample type, bytes per sample and label. Constant data.

#include <cstdint>

#include "platform/asio/asio.h"

struct asio_sample_format {
  std::uint32_t format_bit;
  ASIOSampleType type;
  std::uint32_t bytes;
  const char* label;
};

inline constexpr asio_sample_format AsioSampleFormats[] = {
    {0x1, ASIOSTInt16LSB, 2, "16"},          {0x2, ASIOSTInt24LSB, 3, "24"},
    {0x4, ASIOSTInt32LSB, 4, "24/32"},       {0x8, ASIOSTInt32LSB, 4, "32"},
    {0x10000, ASIOSTInt16MSB, 2, "16MSB"},   {0x20000, ASIOSTInt24MSB, 3, "24MSB"},
    {0x40000, ASIOSTInt32MSB, 4, "24/32MSB"}, {0x80000, ASIOSTInt32MSB, 4, "32MSB"},
};

// The row's type or byte count; 0 for a bit without a row.
constexpr ASIOSampleType sample_type_of(std::uint32_t format_bit) {
  for (const auto& row : AsioSampleFormats)
    if (row.format_bit == format_bit) return row.type;
  return 0;
}
constexpr std::uint32_t sample_bytes_of(std::uint32_t format_bit) {
  for (const auto& row : AsioSampleFormats)
    if (row.format_bit == format_bit) return row.bytes;
  return 0;
}

// Every format bit that has a row.
constexpr std::uint32_t known_format_bits() {
  std::uint32_t mask = 0;
  for (const auto& row : AsioSampleFormats) mask |= row.format_bit;
  return mask;
}

// The highest bit of a mask, 0 for none.
constexpr std::uint32_t highest_bit(std::uint32_t mask) {
  std::uint32_t bit = 0;
  while (mask != 0) {
    bit = mask & (~mask + 1);
    mask &= mask - 1;
  }
  return bit;
}

// The format an interface is driven at: its highest bit that has a row, so a
// bit the driver cannot size never wins over one it can.
constexpr std::uint32_t used_format_bit(std::uint32_t mask) { return highest_bit(mask & known_format_bits()); }
