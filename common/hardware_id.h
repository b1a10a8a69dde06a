#pragma once
// The compatible hardware identity text of a USB interface:
// "RURU-USBD-" and the vendor and product ids as eight lower-case hex digits
// each, joined by "-". The kernel driver reports it and clients compare it, so
// both format it here.

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

inline constexpr std::size_t usb_hardware_id_length = 27;

// Writes at most size - 1 characters and a NUL (nothing when size is 0);
// returns the full length of the text.
constexpr std::size_t format_usb_hardware_id(char* out, std::size_t size, std::uint32_t vendor_id,
                                             std::uint32_t product_id) {
  std::array<char, usb_hardware_id_length> text{};
  const char prefix[] = "RURU-USBD-";
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < sizeof prefix; ++i) text[n++] = prefix[i];
  auto put_hex = [&](std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) text[n++] = "0123456789abcdef"[(value >> shift) & 0xF];
  };
  put_hex(vendor_id);
  text[n++] = '-';
  put_hex(product_id);
  if (size == 0) return n;
  std::size_t copied = 0;
  for (; copied < n && copied + 1 < size; ++copied) out[copied] = text[copied];
  out[copied] = '\0';
  return n;
}

constexpr std::array<char, usb_hardware_id_length + 1> usb_hardware_id_text(std::uint32_t vendor_id,
                                                                            std::uint32_t product_id) {
  std::array<char, usb_hardware_id_length + 1> text{};
  format_usb_hardware_id(text.data(), text.size(), vendor_id, product_id);
  return text;
}

}  // namespace common
