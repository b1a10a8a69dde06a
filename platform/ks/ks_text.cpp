#include <cctype>
#include <cstdio>

#include "platform/ks/ks_internal.h"

namespace ks {

std::string guid_to_text(const guid& value) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", value.data1, value.data2,
                value.data3, value.data4[0], value.data4[1], value.data4[2], value.data4[3], value.data4[4],
                value.data4[5], value.data4[6], value.data4[7]);
  return text;
}

std::string lower_text(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace ks
