// Window table entries are files any program of the machine may write.
// Whatever they hold, reading stays in bounds, and an entry that reads
// writes back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "platform/user/window_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz_support::reached();
  const auto entry = platform::user::parse_window_entry(text);
  if (!entry) return 0;
  if (!platform::user::fits_window_entry(*entry)) std::abort();
  const auto again = platform::user::parse_window_entry(platform::user::format_window_entry(*entry));
  if (!again || !(*again == *entry)) std::abort();
  return 0;
}
