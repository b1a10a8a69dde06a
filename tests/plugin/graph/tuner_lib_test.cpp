#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugin/core/graph/TunerLib.h"

namespace {

TEST(TunerLib, NotesAndOctavesFromFrequencies) {
  struct Case {
    double hz;
    int note, octave;
  };
  const Case cases[] = {
      {440.0, 0, 4},      // A4
      {880.0, 0, 5},      // A5
      {220.0, 0, 3},      // A3
      {261.63, 3, 3},     // C4: octaves count from A, so C4 lies in octave 3
      {415.30, 11, 3},    // G sharp below A4
      {466.16, 1, 4},     // A sharp
      {453.0, 1, 4},      // +50.4 cents rounds up to A sharp
      {427.5, 0, 4},      // -49.9 cents stays A
  };
  TunerLib tuner;
  for (const Case& c : cases) {
    const TunerNote note = tuner.frequencyToNote(c.hz);
    EXPECT_EQ(note.note, c.note) << c.hz;
    EXPECT_EQ(note.octave, c.octave) << c.hz;
  }
}

TEST(TunerLib, FlatModesAndReferencePitch) {
  TunerLib tuner;
  tuner.setReferencePitch(442.0f);
  EXPECT_NEAR(tuner.frequencyToCents(442.0), 0.0, 1e-9);
  tuner.setFlatMode(1);
  EXPECT_NEAR(tuner.frequencyToCents(442.0), 100.0, 1e-9);
  tuner.setFlatMode(2);
  EXPECT_NEAR(tuner.frequencyToCents(442.0), 200.0, 1e-9);
}

TEST(TunerLib, OnlyFiniteFrequenciesAboveZeroCanBeTold) {
  TunerLib tuner;
  for (double bad : {0.0, -440.0, std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_FALSE(tuner.canTell(bad));
  EXPECT_TRUE(tuner.canTell(82.4));
  tuner.setReferencePitch(0.0f);
  EXPECT_FALSE(tuner.canTell(82.4));
  // Undefined cents give no note at all rather than an undefined one.
  const TunerNote none = TunerLib::centsToNote(std::nan(""));
  EXPECT_EQ(none.note, 0);
  EXPECT_EQ(none.octave, 0);
}

}  // namespace
