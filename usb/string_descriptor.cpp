/*
 * Turns raw string-descriptor replies into a language id or UTF-16 text, checking the header bytes
 * and never reading past the bytes the device actually returned.
 */
#include "usb/string_descriptor.h"

#include <algorithm>

#include "platform/usb/usb_descriptors.h"

namespace usb {

namespace pu = platform::usb;

std::uint16_t first_language_id(const std::uint8_t* reply, std::size_t received) {
  if (!reply || received < 4 || reply[1] != pu::descriptor_type_string || reply[0] < 4) return 0;
  return pu::read_le16(reply + 2);
}

std::u16string decode_string_descriptor(const std::uint8_t* reply, std::size_t received) {
  if (!reply || received < 2 || reply[1] != pu::descriptor_type_string || reply[0] <= 3) return {};
  const std::size_t length = std::min<std::size_t>(reply[0], received);
  // Example: reply[0] of 10 with 8 bytes received gives length 8, so (8-2)/2 = 3 characters;
  // reply[0] of 9 also gives 3, dropping the odd byte.
  const std::size_t characters = std::min((length - 2) / 2, device_string_characters);
  std::u16string text;
  text.reserve(characters);
  for (std::size_t i = 0; i < characters; ++i) text.push_back(static_cast<char16_t>(pu::read_le16(reply + 2 + 2 * i)));
  return text;
}

void strip_trailing_blanks(std::u16string& text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
}

}  // namespace usb
