#pragma once
// Text fields of n bytes in wire records: at most n - 1 characters and a NUL.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Writes at most size - 1 characters of text (up to an embedded NUL) and
// zero-fills the rest of the field. Returns false when the text was cut.
bool copy_text_in(char* field, std::size_t size, std::string_view text);

// The field's text: up to its first NUL, or all size bytes when it has none.
std::string copy_text_out(const char* field, std::size_t size);

template <std::size_t N>
bool copy_text_in(char (&field)[N], std::string_view text) {
  return copy_text_in(field, N, text);
}

template <std::size_t N>
std::string copy_text_out(const char (&field)[N]) {
  return copy_text_out(field, N);
}

}  // namespace common
