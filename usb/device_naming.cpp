/*
 * Builds the strings the device gives out, from fixed tables and caller-supplied text. These are a
 * clock source's name, a filter kind's name and counter index, the reference string and label
 * derived from them, the friendly name joining device name and label, and the device name, read
 * from a stored value or taken from the product string. Each text result is bounded to fit a
 * 64-character name field. copy_wide_name puts one into such a field with a terminating NUL.
 */
#include "usb/device_naming.h"

#include <algorithm>

#include "common/wide_text.h"
#include "usb/stream_engine.h"

namespace usb {
namespace {

// Budget for device name plus label before friendly_name shortens the name.
constexpr std::size_t friendly_name_limit = 27;
// Size of the name fields. Text is mostly kept to name_field - 1 so a NUL fits, while
// friendly_name cuts at name_field.
constexpr std::size_t name_field = 64;

struct label_row {
  std::u16string_view prefix;
  std::u16string_view label;
};

// First match wins, so the longer prefixes that share a start come first.
constexpr label_row label_rows[] = {
    {u"WAVEOUT", u"Wave Out"}, {u"WAVEIN", u"Wave In"}, {u"SPDIFOUT", u"SPDIF Out"},
    {u"SPDIFIN", u"SPDIF In"}, {u"MIDIOUT", u"MIDI Out"}, {u"MIDIIN", u"MIDI In"},
};

}  // namespace

const char* clock_source_name(std::uint32_t source) {
  // Only the low 16 bits select the name: 0x10004 and 4 both give Word Clock. Both 0 and 1 give
  // the internal clock.
  switch (source & 0xFFFF) {
    case 0:
    case 1: return "PC (internal)";
    case 2: return "S/PDIF";
    case 4: return "Word Clock";
    case 8: return "ADAT";
    case 16: return "SYT";
    case 32: return "TDIF";
    case 0x8000: return "Device";
    default: return nullptr;
  }
}

// Known kinds use counter indexes 0 to 5, and every other kind shares index 6.
filter_kind_naming naming_of_filter_kind(std::uint32_t kind) {
  switch (kind) {
    case filter_kind_wave_out: return {u"WAVEOUT", 0};
    case filter_kind_wave_in: return {u"WAVEIN", 1};
    case filter_kind_midi_out: return {u"MIDIOUT", 2};
    case filter_kind_midi_in: return {u"MIDIIN", 3};
    case filter_kind_spdif_out: return {u"SPDIFOUT", 4};
    case filter_kind_spdif_in: return {u"SPDIFIN", 5};
    default: return {u"UNKNOWN", 6};
  }
}

std::u16string format_reference_string(const char16_t* kind_name, std::uint32_t number) {
  std::u16string reference(kind_name);
  std::string digits = std::to_string(number);
  // Pads to at least two digits: 1 gives WAVEOUT01, while 123 gives WAVEOUT123.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  reference.append(common::widen_8bit(digits));
  // Cut to 63 characters when a long kind name would overflow the field.
  if (reference.size() > name_field - 1) reference.resize(name_field - 1);
  return reference;
}

// An engine label wins over the table. A row matches when its prefix appears anywhere in the
// reference, not only at its start.
std::u16string filter_label(std::u16string_view reference, const char* engine_label) {
  std::u16string label(u" ");
  if (engine_label) return label.append(common::widen_8bit(engine_label));
  for (const auto& row : label_rows) {
    if (reference.find(row.prefix) != std::u16string_view::npos) return label.append(row.label);
  }
  // No engine label and no known prefix: UNKNOWN03, for example, gives " Audio".
  return label.append(u"Audio");
}

std::u16string friendly_name(std::u16string_view device_name, std::u16string_view label) {
  std::u16string name(device_name);
  // Example: a 30-character name with the 9-character label " Wave Out" exceeds 27. keep is 27 - 1
  // - 9 = 17, so the result is 17 characters, "...", then the label: 29 characters in all.
  if (name.size() + label.size() > friendly_name_limit) {
    const std::size_t keep = label.size() < friendly_name_limit - 1 ? friendly_name_limit - 1 - label.size() : 0;
    name.resize(std::min(name.size(), keep));
    name.append(u"...");
  }
  name.append(label);
  // A label longer than the budget leaves keep at 0, and the result may still be long, so it is
  // cut to 64 here.
  if (name.size() > name_field) name.resize(name_field);
  return name;
}

std::u16string custom_name_text(nt_status status, const std::uint8_t* data, std::uint32_t stored_length,
                                std::uint32_t capacity) {
  // A value longer than the capacity was not copied; its bytes are not there.
  if (!common::nt_success(status) || stored_length > capacity) return {};
  // Each byte is widened on its own, so the stored value is read as 8-bit characters. Copying
  // stops at a 0 byte, at stored_length or at 63 characters.
  std::u16string name;
  for (std::uint32_t i = 0; i < stored_length && i < name_field - 1 && data[i] != 0; ++i)
    name.push_back(static_cast<char16_t>(data[i]));
  return name;
}

std::u16string fallback_device_name(std::u16string_view product) {
  // A product string is cut to 63 characters.
  if (!product.empty()) return std::u16string(product.substr(0, name_field - 1));
  return u"ViRIV";
}

// The whole buffer is zeroed first, so NULs follow the text up to the end.
void copy_wide_name(char16_t (&out)[64], std::u16string_view text) {
  const std::size_t count = std::min(text.size(), name_field - 1);
  std::fill(std::begin(out), std::end(out), u'\0');
  std::copy_n(text.begin(), count, out);
}

}  // namespace usb
