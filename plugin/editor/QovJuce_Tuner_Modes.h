// The nine tuning modes: chromatic (the nearest note) and eight string
// tunings, each a table of strings, highest first, with the whole-note range
// of pitches that each string takes. Pure; any thread.
#pragma once

#include <span>

#include "plugin/editor/QovJuce_Tuner_ModeBase.h"

class QovJuce_Tuner_Mode_Chromatic : public QovJuce_Tuner_ModeBase {
public:
  // The lamp for 50 plus the deviation from the nearest note: 0 and 20 at
  // the window's edges, centre within +-2.5 cents, 5-cent steps between.
  int segmentForCents(float cents, int centre) const override;
  int stringForCents(float) const override { return 0; }
  juce::String getName() const override { return "Chromatic"; }
  bool isStringMode() const override { return false; }

  // The note (0 A .. 11 G#) and octave (counted from A, A4 in 4) that a
  // value of cents + 50 falls in. The division truncates and below zero one
  // note is taken off, so a value exactly on a lower edge counts to the note
  // below.
  struct Position {
    int note = 0;
    int octave = 0;
  };
  static Position positionOf(float shiftedCents);
};

// A string: octave (counted from A) and note (0 A .. 11 G#).
struct TunerString {
  int octave;
  int note;
  // Cents against A4.
  int target() const { return octave * 1200 + note * 100 - 4800; }
};

class QovJuce_Tuner_StringMode : public QovJuce_Tuner_ModeBase {
public:
  // The lamp for the deviation from the chosen string: 10 within +-2.5
  // cents, 5-cent steps, 0 and 20 for anything further below or above.
  int segmentForCents(float cents, int centre) const override;
  // String i takes the cents (truncated) from lowest[i] up to the next
  // string's range; the lowest string takes everything below.
  int stringForCents(float cents) const override;
  juce::String getName() const override { return name; }

  std::span<const TunerString> getStrings() const { return strings; }

protected:
  // lowest holds one bound fewer than there are strings.
  QovJuce_Tuner_StringMode(const char* modeName, std::span<const TunerString> modeStrings, std::span<const int> lowest);

private:
  const char* name;
  std::span<const TunerString> strings;
  std::span<const int> lowest;
};

class QovJuce_Tuner_Mode_Guitor : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_Guitor();
};
class QovJuce_Tuner_Mode_Bass : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_Bass();
};
class QovJuce_Tuner_Mode_DropD : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_DropD();
};
class QovJuce_Tuner_Mode_OpenA : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_OpenA();
};
class QovJuce_Tuner_Mode_OpenG : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_OpenG();
};
class QovJuce_Tuner_Mode_OpenE : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_OpenE();
};
class QovJuce_Tuner_Mode_OpenD : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_OpenD();
};
class QovJuce_Tuner_Mode_DADGAD : public QovJuce_Tuner_StringMode {
public:
  QovJuce_Tuner_Mode_DADGAD();
};
