#pragma once
// Reading string descriptors as a device returns them: the language table
// of string 0 and the text of a string, bounded by the bytes received.

#include <cstddef>
#include <cstdint>
#include <string>

namespace usb {

// Characters a device string keeps (a 64-character field with its NUL).
inline constexpr std::size_t device_string_characters = 63;
// The room a string reply is read into.
inline constexpr std::size_t string_reply_size = 267;

// The first language id of a string 0 reply, or 0.
std::uint16_t first_language_id(const std::uint8_t* reply, std::size_t received);

// The text of a string reply: empty unless it is a string descriptor longer
// than 3 bytes; its length is cut to the bytes received, an odd last byte
// is dropped and at most 63 characters are kept.
std::u16string decode_string_descriptor(const std::uint8_t* reply, std::size_t received);

// Drops trailing blanks.
void strip_trailing_blanks(std::u16string& text);

}  // namespace usb
