// A block received on the host pipe: the identification is its text up to
// the first NUL (or the whole block) and nothing past the block is read.
// The link is not connected, so nothing is sent back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/processor/HostPipeConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HostPipeConnection* link = new HostPipeConnection();
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const std::string_view text = block.substr(0, block.find('\0'));
  fuzz_support::reached();
  const bool expected = text == HostPipeConnection::kHostIdentification;
  if (HostPipeConnection::isHostIdentification(data, size) != expected) std::abort();
  const bool before = link->isHostApplication();
  link->messageReceived(juce::MemoryBlock(data, size));
  if (link->isHostApplication() != (before || expected)) std::abort();
  return 0;
}
