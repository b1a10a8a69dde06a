#include "common/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kFrom = 4410, kTo = 66150;

// Two lines, 110 Hz and 55 Hz one tenth as loud, over white noise of the given
// standard deviation (a fixed generator, so every run reads the same).
std::vector<double> linesOverNoise(double noise) {
  std::vector<double> signal(static_cast<std::size_t>(kRate * 1.5));
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double sum = 0.0;  // sum of 12 uniforms: near-normal with unit variance
    for (int k = 0; k < 12; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      sum += static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    signal[i] = 0.5 * std::sin(2 * M_PI * 110.0 * t) + 0.05 * std::sin(2 * M_PI * 55.0 * t) + noise * (sum - 6.0);
  }
  return signal;
}

// A Hann-windowed Goertzel bin of white noise of variance s^2 over n samples
// holds s^2 * 3 / (8 n) on average; the median of such bins is ln 2 of that.
double expectedFloorDb(double noise, std::size_t n) {
  return 10.0 * std::log10(noise * noise * 3.0 / (8.0 * static_cast<double>(n)) * std::log(2.0));
}

TEST(TestSignals, BandsReadRelativeToTheReference) {
  const auto signal = linesOverNoise(1e-4);
  const double reference = common::bandLevelDb(signal, kRate, 110.0, kFrom, kTo);
  const common::BandReading octave = common::readBand(signal, kRate, 55.0, 27.5, reference, kFrom, kTo);
  EXPECT_NEAR(octave.levelDb, -20.0, 0.2);
  EXPECT_TRUE(octave.aboveFloor());
}

// The floor follows the noise that is in the signal: ten times the noise
// raises it 20 dB, and a band without a line reads it.
TEST(TestSignals, NoiseFloorIsTheSignalsOwnNoise) {
  const auto loud = linesOverNoise(1e-2), quiet = linesOverNoise(1e-3);
  const double loudFloor = common::noiseFloorDb(loud, kRate, 27.5, kFrom, kTo);
  const double quietFloor = common::noiseFloorDb(quiet, kRate, 27.5, kFrom, kTo);
  EXPECT_NEAR(loudFloor, expectedFloorDb(1e-2, kTo - kFrom), 2.0);
  EXPECT_NEAR(loudFloor - quietFloor, 20.0, 3.0);

  const common::BandReading empty = common::readBand(loud, kRate, 82.5, 27.5, 0.0, kFrom, kTo);
  EXPECT_EQ(empty.floorDb, loudFloor);
  EXPECT_GE(empty.levelDb, loudFloor);
  EXPECT_NEAR(empty.levelDb, loudFloor, 10.0);
}

}  // namespace

namespace {

// A looped phrase as a host records it: starting inside a note, with
// silence between rounds.
TEST(TestSignals, NotesAreFoundBetweenOnsetsWithTheirFrequencies) {
  const double rate = 48000.0;
  const std::vector<double> frequencies = {82.41, 110.0, 146.83};
  std::vector<double> phrase = common::pluckedPhrase(frequencies, rate, 0.5);
  std::vector<double> recorded(phrase.begin() + 12000, phrase.end());  // the middle of E2 on
  recorded.insert(recorded.end(), 9600, 0.0);                            // 0.2 s of silence
  recorded.insert(recorded.end(), phrase.begin(), phrase.end());
  const std::vector<common::NoteSpan> notes = common::findNotes(recorded, rate, frequencies);
  // The cut E2 from the start; then A2, D3, E2, A2, D3.
  const struct {
    std::size_t from;
    double frequency;
  } expected[] = {{0, 82.41}, {12000, 110.0}, {36000, 146.83}, {69600, 82.41}, {93600, 110.0}, {117600, 146.83}};
  ASSERT_EQ(notes.size(), std::size(expected));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(notes[i].from), static_cast<double>(expected[i].from), 480.0) << "note " << i;
    EXPECT_EQ(notes[i].frequency, expected[i].frequency) << "note " << i;
  }
  EXPECT_EQ(notes.back().to, recorded.size());
}

}  // namespace
