// Pitch functions of the tuner: cents against a reference pitch and notes.
// The message thread sets the reference and the flat mode while the audio
// thread names notes, so both are atomic.
#pragma once

#include <atomic>
#include <cstdint>

struct TunerNote {
  std::int32_t note = 0;    // A = 0 .. G sharp = 11
  std::int32_t octave = 0;  // A4 is note 0 of octave 4
};

class TunerLib {
public:
  float getReferencePitch() const { return referencePitch.load(std::memory_order_relaxed); }
  void setReferencePitch(float hz) { referencePitch.store(hz, std::memory_order_relaxed); }
  std::int32_t getFlatMode() const { return flatMode.load(std::memory_order_relaxed); }
  void setFlatMode(std::int32_t mode) { flatMode.store(mode, std::memory_order_relaxed); }

  double frequencyToCents(double frequency) const;
  static TunerNote centsToNote(double cents);
  TunerNote frequencyToNote(double frequency) const { return centsToNote(frequencyToCents(frequency)); }
  // True when a frequency can be named against the reference pitch: both
  // finite and above 0.
  bool canTell(double frequency) const;

private:
  std::atomic<float> referencePitch{440.0f};
  std::atomic<std::int32_t> flatMode{0};  // 0, 1 (+100 cents) or 2 (+200 cents)
};
