// Pitch functions of the tuner: cents against a reference pitch and notes.
#pragma once

#include <cstdint>

struct TunerNote {
  std::int32_t note = 0;    // A = 0 .. G sharp = 11
  std::int32_t octave = 0;  // A4 is note 0 of octave 4
};

class TunerLib {
public:
  float getReferencePitch() const { return referencePitch; }
  void setReferencePitch(float hz) { referencePitch = hz; }
  std::int32_t getFlatMode() const { return flatMode; }
  void setFlatMode(std::int32_t mode) { flatMode = mode; }

  double frequencyToCents(double frequency) const;
  static TunerNote centsToNote(double cents);
  TunerNote frequencyToNote(double frequency) const { return centsToNote(frequencyToCents(frequency)); }
  // True when a frequency can be named against the reference pitch: both
  // finite and above 0.
  bool canTell(double frequency) const;

private:
  float referencePitch = 440.0f;
  std::int32_t flatMode = 0;  // 0, 1 (+100 cents) or 2 (+200 cents)
};
