/*
 * Packs an item's type name and 32 values into a fixed 768-byte record and reads them back, with
 * the byte order fixed to little-endian whatever the host's order.
 */
#include "plugin/core/graph/TypeLibBlob.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kValuesOffset = 640;

}  // namespace

TypeLibBlobData readTypeLibBlobData(const std::uint8_t* blob) {
  TypeLibBlobData data;
  // At most 255 characters: the last of the 256 is the terminator's place.
  for (std::size_t i = 0; i + 1 < kTypeLibBlobNameChars; ++i) {
    // Names are 8-bit text: a character whose low byte is 0 ends it too.
    const char c = static_cast<char>(blob[2 * i]);
    if (c == '\0') break;
    data.name.push_back(c);
  }
  for (std::size_t i = 0; i < kTypeLibBlobValues; ++i) {
    const std::uint8_t* p = blob + kValuesOffset + 4 * i;
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    // bit_cast keeps the exact bits, NaNs included; readTypeLibBlob replaces those NaNs later.
    data.values[i] = std::bit_cast<float>(bits);
  }
  return data;
}

void appendTypeLibBlobData(const TypeLibBlobData& data, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  // resize zero-fills the new bytes, so the high byte of each name character, the terminator, the
  // gap at 512 and any unused name space all stay 0.
  out.resize(start + kTypeLibBlobSize, 0);
  std::uint8_t* blob = out.data() + start;
  const std::size_t length = std::min(data.name.size(), kTypeLibBlobNameChars - 1);
  // Only each character's low byte is written: a 3-character name fills bytes 0, 2 and 4.
  for (std::size_t i = 0; i < length; ++i) blob[2 * i] = static_cast<std::uint8_t>(data.name[i]);
  for (std::size_t i = 0; i < kTypeLibBlobValues; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(data.values[i]);
    std::uint8_t* p = blob + kValuesOffset + 4 * i;
    for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
}
