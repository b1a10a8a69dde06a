#pragma once
// A 16-byte GUID in the standard memory layout, and its 36-character text form
// ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"), read at compile time so that a GUID
// is written down once as text and used in either form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

#pragma pack(push, 1)
struct guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
#pragma pack(pop)
static_assert(sizeof(guid) == 16);

inline constexpr std::size_t guid_text_length = 36;

namespace detail {
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_guid_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
constexpr std::uint32_t read_hex(std::string_view text, std::size_t first, std::size_t digits) {
  std::uint32_t value = 0;
  for (std::size_t i = first; i < first + digits; ++i)
    value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(text[i]));
  return value;
}
}  // namespace detail

constexpr bool is_guid_text(std::string_view text) {
  if (text.size() != guid_text_length) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (detail::is_guid_hyphen_position(i) ? text[i] != '-' : detail::hex_digit_value(text[i]) < 0)
      return false;
  }
  return true;
}

// The caller checks is_guid_text first (the constants below do so at compile time).
constexpr guid guid_from_text(std::string_view text) {
  guid g{};
  g.data1 = detail::read_hex(text, 0, 8);
  g.data2 = static_cast<std::uint16_t>(detail::read_hex(text, 9, 4));
  g.data3 = static_cast<std::uint16_t>(detail::read_hex(text, 14, 4));
  constexpr std::size_t byte_positions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i)
    g.data4[i] = static_cast<std::uint8_t>(detail::read_hex(text, byte_positions[i], 2));
  return g;
}

// The GUID's 16 bytes read as four little-endian 32-bit words.
constexpr std::array<std::uint32_t, 4> guid_words(const guid& g) {
  auto word = [&](int first) {
    return static_cast<std::uint32_t>(g.data4[first]) | static_cast<std::uint32_t>(g.data4[first + 1]) << 8 |
           static_cast<std::uint32_t>(g.data4[first + 2]) << 16 | static_cast<std::uint32_t>(g.data4[first + 3]) << 24;
  };
  return {g.data1, static_cast<std::uint32_t>(g.data2) | static_cast<std::uint32_t>(g.data3) << 16, word(0), word(4)};
}

constexpr bool operator==(const guid& a, const guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

}  // namespace common
