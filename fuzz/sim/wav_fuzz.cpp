// WAV files for the input generator.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_reached.h"
#include "sim/audio_source.h"
#include "sim/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::wav_data wav;
  fuzz_support::reached();
  // Only files that parse reach the source.
  if (!sim::parse_wav(data, size, wav)) return 0;
  sim::wav_source source(std::move(wav));
  int32_t samples[64];
  // samples has 64 entries, the product of the two counts passed.
  source.fill(samples, 16, 4, 48000);
  return 0;
}
