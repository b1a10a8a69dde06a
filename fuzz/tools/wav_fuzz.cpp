// libFuzzer target: the modulehost WAV reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/modulehost/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yelt::modulehost::WavAudio audio;
  std::string error;
  if (yelt::modulehost::parseWav(data, size, audio, error)) {
    // Whatever parses must write back.
    std::vector<std::uint8_t> bytes;
    if (audio.frameCount() < 100000) yelt::modulehost::encodeWavFloat32(audio, bytes, error);
  }
  return 0;
}
