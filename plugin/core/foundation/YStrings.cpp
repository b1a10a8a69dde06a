#include "plugin/core/foundation/YStrings.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/registry/registry_text.h"

namespace {

constexpr const char* replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Only ever called with well-formed UTF-8, which JUCE reads consistently.
juce::String stringFromWellFormed(const std::string& utf8) {
  return juce::String(juce::CharPointer_UTF8(utf8.data()), juce::CharPointer_UTF8(utf8.data() + utf8.size()));
}

// Well-formed UTF-8 as the Unicode standard defines it: the second byte's
// range excludes overlong forms (E0, F0), surrogates (ED) and code points
// above U+10FFFF (F4). An ill-formed sequence is replaced as a maximal
// subpart: its lead byte and the continuation bytes that were still valid.
std::string wellFormedFromUtf8(const std::uint8_t* p, size_t size) {
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size && p[i] != 0) {
    const std::uint8_t lead = p[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    int needed = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    size_t end = i + 1;
    int seen = 0;
    while (seen < needed && end < size && p[end] >= low && p[end] <= high) {
      ++end;
      ++seen;
      low = 0x80;
      high = 0xBF;
    }
    if (needed > 0 && seen == needed) out.append(reinterpret_cast<const char*>(p + i), end - i);
    else out += replacementCharacter;
    i = end;
  }
  return out;
}

// UTF-16 after its byte-order mark, up to a NUL unit: pairs of surrogates
// join, a lone surrogate or an odd last byte becomes U+FFFD.
std::string wellFormedFromUtf16(const std::uint8_t* p, size_t size, bool bigEndian) {
  std::u16string units;
  units.reserve(size / 2);
  bool cut = size % 2 != 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i]);
    if (unit == 0) {
      cut = false;
      break;
    }
    units += unit;
  }
  std::string out = platform::registry::utf16_to_utf8(units);
  if (cut) out += replacementCharacter;
  return out;
}

}  // namespace

juce::StringArray splitString(juce::juce_wchar separator, const juce::String& text) {
  juce::StringArray pieces;
  int start = 0;
  for (;;) {
    const int at = text.indexOfChar(start, separator);
    if (at < 0) break;
    pieces.add(text.substring(start, at));
    start = at + 1;
  }
  pieces.add(text.substring(start));
  return pieces;
}

juce::String textFromBytes(const void* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return stringFromWellFormed(wellFormedFromUtf16(bytes + 2, size - 2, true));
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return stringFromWellFormed(wellFormedFromUtf16(bytes + 2, size - 2, false));
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  return stringFromWellFormed(wellFormedFromUtf8(bytes, size));
}

std::optional<juce::String> fileNameText(const char* data, size_t size) {
  juce::String text = textFromBytes(data, size);
  const size_t back = text.getNumBytesAsUTF8();
  if (back != size || (size > 0 && std::memcmp(text.toRawUTF8(), data, size) != 0)) return std::nullopt;
  return text;
}

juce::String textFromLatin1(const char* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i < size && data[i] != '\0'; ++i) units += static_cast<char16_t>(static_cast<std::uint8_t>(data[i]));
  return stringFromWellFormed(platform::registry::utf16_to_utf8(units));
}
