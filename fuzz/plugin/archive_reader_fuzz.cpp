// Resource archives from outside: any bytes, looked up by a few paths.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/ResourceArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const juce::StringArray paths[] = {
      {"a.txt"}, {"resource", "knob.png"}, {"EfxType.xml"}, {"layout", "deep", "Panel.xml"}};
  fuzz_support::reached();
  for (const auto& path : paths) {
    juce::MemoryInputStream stream(data, size, false);
    juce::MemoryBlock entry;
    ResourceArchive::readEntry(stream, path, entry);
  }
  return 0;
}
