// A tuning mode of the tuner page: which lamp of the fan a pitch lights and,
// in the string modes, which string it is taken for. Pitches are cents
// against the reference A4 as TunerLib gives them (flat tuning included).
// Pure functions; any thread.
#pragma once

#include <juce_core/juce_core.h>

class QovJuce_Tuner_ModeBase {
public:
  static constexpr int kLamps = 21;

  virtual ~QovJuce_Tuner_ModeBase() = default;

  // The lamp 0..20 for the pitch, or -1 when it lights none; centre is the
  // lamp of an in-tune pitch.
  virtual int segmentForCents(float cents, int centre) const;
  // The string the pitch is taken for (0 the highest), or -1.
  virtual int stringForCents(float cents) const;
  virtual juce::String getName() const = 0;
  virtual bool isStringMode() const { return true; }

protected:
  // Cents as a whole number, truncated toward zero; pitches are far inside
  // +-1e6, which keeps any float's conversion defined.
  static int truncatedCents(float cents) { return static_cast<int>(juce::jlimit(-1.0e6f, 1.0e6f, cents)); }
};
