// The test ASIO host's command line: any words either parse into options
// with a rate in range or are refused.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/asiohost/asio_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  const auto parsed = asiohost::parse_options(words);
  if (parsed && (parsed->new_rate <= 0 || parsed->new_rate > 1000000)) std::abort();
  return 0;
}
