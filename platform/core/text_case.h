#pragma once
// Names as the platform compares them, ignoring case: registry keys and
// values, device instance ids, interface paths. ASCII and Latin-1 letters
// fold to lower case; every other character compares as it is. 8-bit text is
// UTF-8 here, so only its ASCII bytes fold. Pure functions, any thread.

#include <string>
#include <string_view>

namespace platform {

constexpr char16_t fold_letter(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

constexpr char fold_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The name as it is compared: letters folded to lower case.
inline std::u16string fold_name(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out) c = fold_letter(c);
  return out;
}

inline std::string lower_text(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = fold_letter(c);
  return out;
}

template <typename Char>
bool equal_folded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_letter(a[i]) != fold_letter(b[i])) return false;
  return true;
}

inline bool names_equal(std::u16string_view a, std::u16string_view b) { return equal_folded(a, b); }
inline bool equal_ignoring_case(std::string_view a, std::string_view b) { return equal_folded(a, b); }

}  // namespace platform
