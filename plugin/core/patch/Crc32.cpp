#include "plugin/core/patch/Crc32.h"

#include <array>

namespace {

using Table = std::array<std::uint32_t, 256>;

Table buildTable() {
  Table table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// A function-local static: built once, and the first callers on several
// threads wait for it rather than race.
const Table& crcTable() {
  static const Table table = buildTable();
  return table;
}

}  // namespace

std::uint32_t computeCrc32(const void* data, std::size_t size) {
  if (!data) return 0;
  const Table& table = crcTable();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
