#pragma once
// The driver stores 8-bit text as 16-bit characters, one per byte; the client
// library narrows them back. Both directions live here so they stay inverse.

#include <string>
#include <string_view>

namespace common {

inline std::u16string widen_8bit(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// A character that no byte widens to becomes '?'.
inline char narrow_8bit(char16_t c) { return c <= 0xFF ? static_cast<char>(c) : '?'; }

inline std::string narrow_8bit(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) narrow.push_back(narrow_8bit(c));
  return narrow;
}

}  // namespace common
