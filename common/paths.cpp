/*
 * Joins base with each component of a relative path split at either kind of slash.
 */
#include "common/paths.h"

namespace common {

std::filesystem::path build_path(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path result = base;
  while (!relative.empty()) {
    const std::size_t separator = relative.find_first_of("\\/");
    const std::string_view component = relative.substr(0, separator);
    // Doubled or leading separators give empty components, which are skipped, so "a//b" adds two
    // parts.
    if (!component.empty()) result /= std::filesystem::path(component);
    if (separator == std::string_view::npos) break;
    relative.remove_prefix(separator + 1);
  }
  return result;
}

}  // namespace common
