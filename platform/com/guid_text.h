#pragma once
// Class ids as the registry holds them: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// hex digits in either case. Parsing takes outside text (registry values
// anyone may write) and refuses everything else. No state.

#include <optional>
#include <string>
#include <string_view>

#include "common/guid.h"

namespace platform::com {

inline constexpr std::size_t guid_registry_text_length = 38;

// The braced form, upper-case digits.
std::string guid_to_registry_text(const common::guid& id);

// The id of exactly one braced GUID text, or nothing.
std::optional<common::guid> guid_from_registry_text(std::string_view text);

}  // namespace platform::com
