/*
 * Turns a frequency into cents above the reference pitch, shifted by the flat mode, and turns
 * cents into a note and an octave counted from A4.
 */
#include "plugin/core/graph/TunerLib.h"

#include <cmath>

double TunerLib::frequencyToCents(double frequency) const {
  // With the reference at 440 Hz, 880 Hz gives 1200 cents; flat mode 1 makes it 1300.
  double cents = 1200.0 * std::log2(frequency / getReferencePitch());
  const std::int32_t flat = getFlatMode();
  if (flat == 1) cents += 100.0;
  if (flat == 2) cents += 200.0;
  return cents;
}

bool TunerLib::canTell(double frequency) const {
  const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
  return positive(frequency) && positive(getReferencePitch());
}

TunerNote TunerLib::centsToNote(double cents) {
  // The 50-cent offset rounds to the nearest note: -130 cents gives a = -80, note 11 (G sharp),
  // octave 3.
  const double a = cents + 50.0;
  TunerNote result;
  // Far outside any audible range the note means nothing (and would not fit).
  if (!std::isfinite(a) || std::fabs(a) > 1.0e9) return result;
  result.note = static_cast<std::int32_t>(std::fmod(std::trunc(a / 100.0), 12.0));
  if (a < 0.0) result.note -= 1;
  if (result.note < 0) result.note += 12;
  result.octave = 4 - static_cast<std::int32_t>(std::trunc(a / -1200.0));
  if (a < 0.0) result.octave -= 1;
  return result;
}
