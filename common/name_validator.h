#pragma once
// Check for names that come from outside input (type names in patch records,
// bank and patch names, archive entries) before they become part of a path.

#include <string_view>

namespace common {

// True when name is a single plain component: not empty, not "." or "..",
// and without "/", "\" or control characters (below 0x20, and 0x7F).
bool is_safe_name(std::string_view name);

}  // namespace common
