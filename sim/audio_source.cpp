/*
 * Implements the three input generators; each fill writes frames × channels interleaved samples
 * and carries its position, a phase or a file frame, over to the next call.
 */
#include "sim/audio_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

void silence_source::fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t) {
  std::fill(samples, samples + static_cast<size_t>(frames) * channels, 0);
}

void sine_source::fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t rate) {
  // The phase step per frame is 2π × frequency / rate, so 1 kHz at 48 kHz repeats every 48 frames;
  // rate 0 holds the phase.
  double step = rate == 0 ? 0.0 : 2.0 * std::numbers::pi * frequency_ / rate;
  double scale = std::clamp(amplitude_, 0.0, 1.0) * 2147483647.0;
  for (uint32_t f = 0; f < frames; ++f) {
    auto value = static_cast<int32_t>(std::lround(std::sin(phase_) * scale));
    for (uint32_t c = 0; c < channels; ++c) samples[f * channels + c] = value;
    // Wrapped to one cycle so the phase stays small.
    phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
  }
}

void wav_source::fill(int32_t* samples, uint32_t frames, uint32_t channels, uint32_t) {
  size_t file_frames = data_.channels == 0 ? 0 : data_.samples.size() / data_.channels;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      int32_t value = 0;
      if (file_frames > 0 && c < data_.channels) value = data_.samples[position_ * data_.channels + c];
      samples[f * channels + c] = value;
    }
    if (file_frames > 0) position_ = (position_ + 1) % file_frames;
  }
}

}  // namespace sim
