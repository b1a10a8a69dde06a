/*
 * Converts between UTF-8 and UTF-16, checks key and value names, splits key paths, and packs
 * strings into little-endian UTF-16 data bytes and back. Both converters work one code point at a
 * time: decode_utf8, or a surrogate-pair check, yields a char32_t, and append_utf8 or append_utf16
 * encodes it. Malformed input becomes U+FFFD instead of causing a failure.
 */
#include "platform/registry/registry_text.h"

namespace platform::registry {
namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points above U+FFFF become a surrogate pair; for U+1F600, 0xF600 >> 10 = 0x3D gives 0xD83D,
// and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes one sequence at text[i]; advances i; U+FFFD for a malformed one.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  // On a malformed sequence, i has moved only past the lead byte, so the bytes after it are
  // decoded again on their own; "\xC3(" gives U+FFFD and then '('.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    return replacement;
  }
  std::size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) return replacement;
    c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
  }
  // This refuses overlong forms (0xC0 0x80 decodes to 0, below the 0x80 minimum), values past
  // U+10FFFF and surrogate code points, so the output is always valid UTF-16.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return replacement;
  i = j;
  return c;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // No code point takes more UTF-16 units than UTF-8 bytes, so this reservation is an upper bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf16(out, decode_utf8(text, i));
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one combines; D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600, and any other surrogate unit becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = replacement;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_valid_key_name(std::u16string_view name) {
  if (name.empty() || name.size() > max_key_name_length || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'\\') return false;
  return true;
}

// An empty name is allowed here, since it names the default value; only the length and NUL units
// are checked.
bool is_valid_value_name(std::u16string_view name) {
  if (name.size() > max_value_name_length) return false;
  for (char16_t c : name)
    if (c == 0) return false;
  return true;
}

bool split_key_path(std::u16string_view path, std::vector<std::u16string>& components) {
  components.clear();
  if (path.empty()) return true;
  // Only one trailing separator is dropped, so "A\" gives {A}. "A\\" leaves an empty last
  // component and fails, and so does a path with a leading separator.
  if (path.back() == u'\\') path.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const auto name = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (!is_valid_key_name(name)) return false;
    components.emplace_back(name);
    // The check runs after the push, so exactly max_key_depth components pass and one more fails.
    if (components.size() > max_key_depth) return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

std::vector<std::uint8_t> string_data(std::u16string_view text) {
  std::vector<std::uint8_t> data;
  data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Units are read low byte first; a size of 5 reads two units and ignores byte 4.
std::u16string text_of_data(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace platform::registry
