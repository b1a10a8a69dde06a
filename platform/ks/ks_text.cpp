/*
 * Formats a GUID as upper-case hexadecimal in braces, 8-4-4-4-12 digits, which needs 38 characters
 * plus the terminator in the 40-byte buffer.
 */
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

}  // namespace ks
