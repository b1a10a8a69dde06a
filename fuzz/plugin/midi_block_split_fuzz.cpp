// A block cut at host MIDI event positions: every piece must lie inside the
// block, follow the previous one and the pieces must cover it once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/processor/MidiBlockSplitter.h"

namespace {
struct Event {
  int samplePosition;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int n = (data[0] | (data[1] << 8)) - 8;
  std::vector<Event> events;
  for (std::size_t i = 2; i + 4 <= size; i += 4) {
    std::int32_t position;
    std::memcpy(&position, data + i, 4);
    events.push_back({position});
  }
  int covered = 0;
  std::size_t seen = 0;
  fuzz_support::reached();
  MidiBlockSplitter::split(
      n, events,
      [&](int offset, int length) {
        if (offset != covered || length <= 0 || offset + length > n) std::abort();
        covered += length;
      },
      [&](const Event&) { ++seen; });
  if (seen != events.size() || covered != (n > 0 ? n : 0)) std::abort();
  return 0;
}
