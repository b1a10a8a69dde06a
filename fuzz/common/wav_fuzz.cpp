// libFuzzer target: the WAV reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/wav_file.h"
#include "fuzz/support/fuzz_reached.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  common::WavAudio audio;
  std::string error;
  fuzz_support::reached();
  if (common::parseWav(data, size, audio, error)) {
    // Whatever parses must write back.
    std::vector<std::uint8_t> bytes;
    if (audio.frameCount() < 100000) common::encodeWavFloat32(audio, bytes, error);
  }
  return 0;
}
