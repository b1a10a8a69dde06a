// A plucked A2 measured the way the octave tests read it: a band of an
// effect's output relative to the input's fundamental, never below the
// output's own noise floor.
#pragma once

#include <cstddef>
#include <vector>

#include "common/test_signals.h"

namespace yelt::test {

constexpr double kPluckRate = 44100.0;
constexpr double kPluckNote = 110.0;
// From 0.1 s to 1.5 s; every line of the output lies on a multiple of a
// quarter of the note, so the noise floor is read between those.
constexpr std::size_t kPluckFrom = 4410, kPluckTo = 66150;
constexpr double kPluckSpacing = kPluckNote / 4.0;

inline double noteLevelDb(const std::vector<double>& note) {
  return common::bandLevelDb(note, kPluckRate, kPluckNote, kPluckFrom, kPluckTo);
}

inline common::BandReading bandReNote(const std::vector<double>& output, double frequency, double noteDb) {
  return common::readBand(output, kPluckRate, frequency, kPluckSpacing, noteDb, kPluckFrom, kPluckTo);
}

}  // namespace yelt::test
