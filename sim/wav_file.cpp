/*
 * Parses WAV bytes with common::parseWav, then interleaves its per-channel double samples frame by
 * frame into wav_data as left-justified 32-bit integers. load_wav reads a whole file into memory
 * and hands the bytes to parse_wav, so both paths share the same checks and conversion.
 */
#include "sim/wav_file.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "common/wav_file.h"

namespace sim {

namespace {

// Full scale of a left-justified 32-bit sample; integer samples of every
// width convert back exactly.
int32_t to_left_justified(double value) {
  // Exactly -1.0 lands here too, and it equals INT32_MIN after scaling by 2^31.
  if (!(value > -1.0)) return INT32_MIN;  // also NaN
  const double scaled = std::round(value * 2147483648.0);
  // Positive full scale has no 32-bit value, so it is clamped: 1.0 scales to 2147483648 and
  // becomes INT32_MAX, while 0.5 gives 1073741824.
  return scaled >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(scaled);
}

}  // namespace

bool parse_wav(const uint8_t* data, size_t size, wav_data& out) {
  common::WavAudio audio;
  std::string error;
  // The count must fit the uint16_t channels field, and zero channels would leave nothing to
  // interleave.
  if (!common::parseWav(data, size, audio, error) || audio.channels.empty() || audio.channels.size() > 0xFFFF)
    return false;
  out.channels = static_cast<uint16_t>(audio.channels.size());
  out.rate = audio.sampleRate;
  const size_t frames = audio.frameCount();
  out.samples.resize(frames * out.channels);
  for (size_t frame = 0; frame < frames; ++frame)
    for (size_t c = 0; c < out.channels; ++c) out.samples[frame * out.channels + c] = to_left_justified(audio.channels[c][frame]);
  return true;
}

bool load_wav(const std::filesystem::path& path, wav_data& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse_wav(bytes.data(), bytes.size(), out);
}

}  // namespace sim
