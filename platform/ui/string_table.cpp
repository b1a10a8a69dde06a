/*
 * Looks texts up by number, and cuts a resource text to fit a 2048-character buffer with its
 * terminator.
 */
#include "platform/ui/string_table.h"

namespace platform::ui {

std::string string_table::text(std::uint32_t id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? "???" : it->second;
}

std::string load_resource_text(const string_table& table, std::uint32_t id) {
  constexpr std::size_t buffer_chars = 2048;
  auto text = table.text(id);
  // A 3000-character text comes back as its first 2047 characters.
  if (text.size() >= buffer_chars) text.resize(buffer_chars - 1);
  return text;
}

}  // namespace platform::ui
