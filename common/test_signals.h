// Test signals and their measurement, shared by the tools, tests, benchmarks
// and the demo. Pure functions: callable from any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace common {

// A plucked string: eight decaying harmonics of `frequency`, peak below 1.
std::vector<double> pluckedTone(double frequency, double rate, double seconds);
// Plucked notes one after the other, each `noteSeconds` long.
std::vector<double> pluckedPhrase(const std::vector<double>& frequencies, double rate, double noteSeconds);

// Level of `frequency` in signal[from, to) through a Hann-windowed Goertzel
// filter, in dB (a full-scale sine reads about -12 dB). An empty range reads
// -300 dB; a silent one reads about that too, so compare levels only through
// readBand, which knows the signal's noise floor.
double bandLevelDb(const std::vector<double>& signal, double rate, double frequency, std::size_t from, std::size_t to);

// The signal's own noise floor in signal[from, to), in dB like bandLevelDb:
// the median level halfway between the first sixteen multiples of `spacing`,
// where a signal made of lines at those multiples holds nothing but noise.
double noiseFloorDb(const std::vector<double>& signal, double rate, double spacing, std::size_t from, std::size_t to);

// One band of a signal measured against a reference level, for example the
// level of the input's fundamental.
struct BandReading {
  double levelDb;  // re the reference; never below floorDb
  double floorDb;  // the signal's noise floor re the reference
  bool aboveFloor() const { return levelDb > floorDb; }
};

// `frequency` and the noise floor between multiples of `spacing` (every line
// of interest must lie on one), both relative to `referenceDb`.
BandReading readBand(const std::vector<double>& signal, double rate, double frequency, double spacing,
                     double referenceDb, std::size_t from, std::size_t to);

// One note of a recorded phrase: frames [from, to) between two onsets (a rise
// of the 10 ms level by 6 dB or more), and which of the listed frequencies
// sounds loudest there.
struct NoteSpan {
  std::size_t from, to;
  double frequency;
};

// The notes of `signal` at least 0.2 s long; their frequencies from the list.
std::vector<NoteSpan> findNotes(const std::vector<double>& signal, double rate, const std::vector<double>& frequencies);

}  // namespace common
