/*
 * Accepts a name only as a single path component, refusing empty and dot names, separators and
 * control bytes.
 */
#include "common/name_validator.h"

namespace common {

bool is_safe_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace common
