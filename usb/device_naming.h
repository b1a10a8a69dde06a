#pragma once
// Names the device gives out: clock sources, filter reference strings and
// labels, friendly names and the device name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace usb {

using common::nt_status;

// The clock source's name, or null for a value that names none; only the
// low 16 bits of the value count.
const char* clock_source_name(std::uint32_t source);

struct filter_kind_naming {
  const char16_t* name;  // "WAVEOUT"
  std::size_t counter;   // which of the device's filter counters numbers it
};
filter_kind_naming naming_of_filter_kind(std::uint32_t kind);

// "WAVEOUT01": the kind's name and the counter, at most 63 characters.
std::u16string format_reference_string(const char16_t* kind_name, std::uint32_t number);

// " Wave Out" and so on: a blank and the engine's own label or the label
// that matches the reference string.
std::u16string filter_label(std::u16string_view reference, const char* engine_label);

// The device name, cut with "..." so that name and label stay within 27
// characters, followed by the label; at most 64 characters in all.
std::u16string friendly_name(std::u16string_view device_name, std::u16string_view label);

// The name from a "custom_name" read with a 64-byte capacity: its text up to
// a NUL (63 characters at most). Empty when nothing usable was read (status
// failed, or the stored value did not fit).
std::u16string custom_name_text(nt_status status, const std::uint8_t* data, std::uint32_t stored_length,
                                std::uint32_t capacity);

// The USB device's fallback: the product string when it has one, else "ViRIV".
std::u16string fallback_device_name(std::u16string_view product);

// Copies at most 63 characters and a NUL into a 64-character buffer.
void copy_wide_name(char16_t (&out)[64], std::u16string_view text);

}  // namespace usb
