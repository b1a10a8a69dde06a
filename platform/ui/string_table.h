#pragma once
// A program's string resources: texts by number, as the program's resource
// script would hold them. A number without a text reads "???". Immutable
// once made, so any thread may read it.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace platform::ui {

class string_table {
 public:
  string_table(std::initializer_list<std::pair<const std::uint32_t, std::string>> texts) : texts_(texts) {}
  std::string text(std::uint32_t id) const;

 private:
  std::map<std::uint32_t, std::string> texts_;
};

// The text of a resource, cut to the 2047 characters a resource buffer holds.
std::string load_resource_text(const string_table& table, std::uint32_t id);

}  // namespace platform::ui
