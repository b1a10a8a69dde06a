// Class ids are read from registry text that anyone may write. Whatever the
// text, parsing stays in bounds, and a text that parses writes back to the
// same text up to letter case.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text_compare.h"
#include "fuzz/support/fuzz_reached.h"
#include "platform/com/guid_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz_support::reached();
  const auto id = platform::com::guid_from_registry_text(text);
  if (!id) return 0;
  if (!common::equals_ignoring_case(platform::com::guid_to_registry_text(*id), text)) std::abort();
  return 0;
}
