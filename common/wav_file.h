// A small WAV reader and writer: PCM 8/16/24/32-bit and IEEE float 32/64-bit,
// plain or extensible format chunks. Reads from memory so that every byte is
// bounds-checked; writes 32-bit float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

struct WavAudio {
  std::uint32_t sampleRate = 0;
  std::vector<std::vector<double>> channels;  // one vector of frames per channel

  std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Parses a whole WAV file held in memory. On failure `error` says why.
bool parseWav(const std::uint8_t* data, std::size_t size, WavAudio& audio, std::string& error);
bool readWavFile(const std::string& path, WavAudio& audio, std::string& error);

// 32-bit float WAV; fails when the audio is empty of channels or too long.
bool encodeWavFloat32(const WavAudio& audio, std::vector<std::uint8_t>& bytes, std::string& error);
bool writeWavFile(const std::string& path, const WavAudio& audio, std::string& error);

}  // namespace common
