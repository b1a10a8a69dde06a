// Controls answers are files any program of the machine may write.
// Whatever they hold, reading stays in bounds, and an answer that reads
// writes back to text that reads the same.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "platform/user/window_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz_support::reached();
  const auto controls = platform::user::parse_controls(text);
  if (!controls) return 0;
  const auto again = platform::user::parse_controls(platform::user::format_controls(*controls));
  if (!again || !(*again == *controls)) std::abort();
  return 0;
}
