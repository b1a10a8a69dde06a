// The test ASIO host's command line: any words either parse into options
// whose numbers are in range or are refused.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "tools/asiohost/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  fuzz_support::reached();
  const auto parsed = asiohost::parse_options(words);
  if (!parsed) return 0;
  if (parsed->new_rate <= 0 || parsed->new_rate > 1000000) std::abort();
  if (!(parsed->seconds > 0 && parsed->seconds <= 3600)) std::abort();
  if (parsed->size == asiohost::size_choice::frames && (parsed->frames < 1 || parsed->frames > 65536)) std::abort();
  if (parsed->signal == asiohost::signal_kind::samples && parsed->play_path.empty()) std::abort();
  if (parsed->stream && parsed->list_only) std::abort();
  return 0;
}
