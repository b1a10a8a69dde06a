#pragma once
// Generators for the interface's input: silence, a sine, a looping WAV file.
// Samples are interleaved and left-justified in 32 bits.

#include <cstdint>
#include <memory>

#include "sim/wav_file.h"

namespace sim {

class audio_source {
 public:
  virtual ~audio_source() = default;
  virtual void fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) = 0;
};

class silence_source final : public audio_source {
 public:
  void fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) override;
};

// The same sine on every channel; amplitude 1.0 is full scale.
class sine_source final : public audio_source {
 public:
  sine_source(double frequency, double amplitude) : frequency_(frequency), amplitude_(amplitude) {}
  void fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) override;

 private:
  double frequency_;
  double amplitude_;
  double phase_ = 0.0;
};

// Plays the file in a loop, its channels mapped in order (missing ones
// silent), at the stream's rate whatever the file's.
class wav_source final : public audio_source {
 public:
  explicit wav_source(wav_data data) : data_(std::move(data)) {}
  void fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) override;

 private:
  wav_data data_;
  size_t position_ = 0;  // in frames
};

}  // namespace sim
