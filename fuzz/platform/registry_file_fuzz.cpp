// The registry file is outside input: another process or a crash may have
// written it. Whatever it holds, parsing must stay in bounds, and a file that
// parses must save back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "platform/registry/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::registry::registry_tree tree;
  fuzz_support::reached();
  if (!platform::registry::parse_tree(data, size, tree)) return 0;
  const std::vector<std::uint8_t> saved = platform::registry::serialize_tree(tree);
  if (saved != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
