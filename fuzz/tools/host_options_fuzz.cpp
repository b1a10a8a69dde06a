// The vst2host command line: NUL-separated words, parsed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "tools/vst2host/host_options.h"

// Words start with one empty entry, so an empty input gives one empty word, and "a\0\0b" gives
// "a", "", "b".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(data[i]));
  }
  std::string error;
  fuzz_support::reached();
  // The result and the error are unused; the parse itself must not crash.
  yelt::vst2host::parse_host_options(words, error);
  return 0;
}
