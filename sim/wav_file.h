#pragma once
// WAV files for the input generator, read by the project's one WAV reader
// and held as left-justified 32-bit samples.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sim {

struct wav_data {
  uint16_t channels = 0;
  uint32_t rate = 0;
  std::vector<int32_t> samples;  // interleaved, left-justified in 32 bits
};

// False when the bytes are not a PCM WAV file this reader understands.
bool parse_wav(const uint8_t* data, size_t size, wav_data& out);
bool load_wav(const std::filesystem::path& path, wav_data& out);

}  // namespace sim
