// libFuzzer target: the modulehost INDEX=VALUE command-line settings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "tools/modulehost/parameter_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::reached();
  auto setting = yelt::modulehost::parseParameterSetting(
      std::string_view(reinterpret_cast<const char*>(data), size));
  // The negated range test also aborts on a NaN value, because every comparison with NaN is false.
  if (setting && (setting->index < 0 || !(setting->value >= 0.0f && setting->value <= 1.0f))) std::abort();
  return 0;
}
