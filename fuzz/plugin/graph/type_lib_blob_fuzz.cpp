// An item blob from a patch record: read it into an item (no loader, so no
// module binds) and check that writing it back keeps name and values.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/graph/TypeLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // Short inputs are a blob's beginning, zero-padded.
  std::vector<std::uint8_t> bytes(kTypeLibBlobSize, 0);
  std::memcpy(bytes.data(), input, std::min(size, kTypeLibBlobSize));
  const std::uint8_t* data = bytes.data();
  fuzz_support::reached();
  const TypeLibBlobData read = readTypeLibBlobData(data);
  std::unique_ptr<TypeLib> item(TypeLib::readTypeLibBlob(data, nullptr));
  std::vector<std::uint8_t> written;
  item->writeTypeLibBlob(written);
  if (written.size() != kTypeLibBlobSize) std::abort();
  const TypeLibBlobData again = readTypeLibBlobData(written.data());
  if (again.name != item->getTypeName()) std::abort();
  if (std::memcmp(again.values.data(), read.values.data(), sizeof read.values) != 0) std::abort();
  return 0;
}
