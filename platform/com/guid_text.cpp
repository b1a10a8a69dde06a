/*
 * Converts class ids to and from the braced text the registry holds, leaving the text between the
 * braces to common's GUID text functions.
 */
#include "platform/com/guid_text.h"

#include <cstdio>

namespace platform::com {

std::string guid_to_registry_text(const common::guid& id) {
  // Room for 38 characters plus the terminator snprintf writes.
  char text[guid_registry_text_length + 1];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1, id.data2,
                id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                id.data4[7]);
  return text;
}

std::optional<common::guid> guid_from_registry_text(std::string_view text) {
  // The length is checked first, so front and back never read an empty view.
  if (text.size() != guid_registry_text_length || text.front() != '{' || text.back() != '}') return std::nullopt;
  const std::string_view inner = text.substr(1, common::guid_text_length);
  if (!common::is_guid_text(inner)) return std::nullopt;
  return common::guid_from_text(inner);
}

}  // namespace platform::com
