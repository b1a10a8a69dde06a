// The machine host's outside text: its command line (arguments separated
// by NUL bytes), its control commands and its foot-switch and pedal scripts.
// The first byte chooses which.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "sim/host/host_options.h"
#include "sim/host/script_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  fuzz_support::reached();
  switch (data[0] % 3) {
    case 0: {
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
          args.emplace_back(text.substr(start, i - start));
          start = i + 1;
        }
      }
      sim::host::parse_host_options(args, error);
      break;
    }
    case 1:
      sim::host::parse_control_command(text, error);
      break;
    case 2: {
      const auto steps = sim::host::parse_script(text, error);
      if (steps && steps->size() > sim::host::max_script_steps) __builtin_trap();
      break;
    }
  }
  return 0;
}
