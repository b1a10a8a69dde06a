#pragma once
// Builds file-system paths from Windows-style relative paths: "\" and "/"
// both separate components and are written as the native separator.

#include <filesystem>
#include <string_view>

namespace common {

// base joined with each non-empty component of relative; a leading separator
// does not make relative absolute. ".." components are kept as they are, so
// the result stays below base only for names that passed is_safe_name
// (name_validator.h), which refuses them: validate outside names first.
std::filesystem::path build_path(const std::filesystem::path& base, std::string_view relative);

}  // namespace common
