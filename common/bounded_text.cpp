/*
 * Copies text into fixed-size NUL-padded fields and back, cutting at an embedded NUL or at the
 * field size.
 */
#include "common/bounded_text.h"

#include <cstring>

namespace common {

bool copy_text_in(char* field, std::size_t size, std::string_view text) {
  // With no room, only empty text counts as copied whole.
  if (size == 0) return text.empty();
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // For size 8 and a text of 10 characters, seven are copied and the rest is NUL fill.
  const std::size_t count = text.size() < size - 1 ? text.size() : size - 1;
  if (count > 0) std::memcpy(field, text.data(), count);
  std::memset(field + count, 0, size - count);
  return count == text.size();
}

std::string copy_text_out(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
  return std::string(field, length);
}

}  // namespace common
