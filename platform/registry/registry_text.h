#pragma once
// Text forms of the registry: names and string data are UTF-16 inside the
// store; 8-bit text on this platform is UTF-8. Names compare without regard
// to letter case (platform/core/text_case.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text_case.h"

namespace platform::registry {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Names compare with platform::fold_name and platform::names_equal.

// Longest key name component and deepest key path the registry accepts.
inline constexpr std::size_t max_key_name_length = 255;
inline constexpr std::size_t max_value_name_length = 16383;
inline constexpr std::size_t max_key_depth = 512;

// A key name component is opaque text, but never empty, ".", "..", longer
// than max_key_name_length, or holding a separator or a control character.
bool is_valid_key_name(std::u16string_view name);
bool is_valid_value_name(std::u16string_view name);

// Splits a relative key path ("A\B\C", one trailing separator allowed) into
// components; false when a component is not a valid key name. An empty path
// gives no components.
bool split_key_path(std::u16string_view path, std::vector<std::u16string>& components);

// UTF-16 data bytes (little-endian) of a string, with its terminating NUL.
std::vector<std::uint8_t> string_data(std::u16string_view text);
// The text of stored string data: up to the first NUL or the end; an odd
// trailing byte is ignored.
std::u16string text_of_data(const std::uint8_t* data, std::size_t size);

}  // namespace platform::registry
