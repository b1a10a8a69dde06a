// The tuner stage's module hears a tone's pitch across blocks of any size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/graph/TunerLib.h"
#include "plugin/core/graph/TypeLibFixed.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

using graphtest::FakeController;
using TunerStageTest = graphtest::GraphTest;

// The tone lasts 0.6 s and pitches are judged only after 0.3 s. At 44100 Hz, feed therefore
// delivers 26460 samples, and checking starts with the first block that ends at or after sample
// 13230.
constexpr double kSeconds = 0.6;
constexpr double kSettled = 0.3;  // by then the detector has heard enough

enum class Wave { sine, plucked };

// A plucked string: many harmonics, the upper ones dying first.
double sample(Wave wave, double hz, double rate, long i) {
  // Sample i of the test tone. The sine has amplitude 0.5. The plucked tone sums harmonics k*hz,
  // each with amplitude 1/k, phase 0.7k and decay exp(-t(1+0.5k)), then scales the sum by 0.3.
  const double t = static_cast<double>(i) / rate;
  if (wave == Wave::sine) return 0.5 * std::sin(2.0 * std::numbers::pi * hz * t);
  double sum = 0.0;
  // Harmonics stop below 0.4 of the rate and at 40. At 44100 Hz the limit is 17640 Hz, so a 1046.5
  // Hz tone keeps k up to 16 (16744 Hz), while 41.2 Hz is cut at k = 40.
  for (int k = 1; k * hz < 0.4 * rate && k <= 40; ++k)
    sum += std::exp(-t * (1.0 + 0.5 * k)) / k * std::sin(2.0 * std::numbers::pi * k * hz * t + 0.7 * k);
  return 0.3 * sum;
}

struct Run {
  std::vector<float> settledPitches;
  std::int32_t note = -1;
};

template <typename Source>
void feed(TypeLibTuner& tuner, int block, long count, Source source, const std::function<void(long)>& afterBlock) {
  std::vector<double> in(static_cast<std::size_t>(block)), out(in.size());
  for (long done = 0; done < count; done += block) {
    // count minus done drops below block only for the final block, which keeps source and process
    // within count.
    const int n = static_cast<int>(std::min<long>(block, count - done));
    for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = source(done + i);
    double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {out.data(), out.data()};
    tuner.process(ins, outs, n);
    afterBlock(done + n);
  }
}

// Sweeps 2 rates, 2 waves, 7 pitches and 3 block sizes. After every settled block, the last posted
// pitch must lie within 1 cent of hz.
TEST_F(TunerStageTest, ReportsTheToneWithinCentsForAnyBlockSize) {
  TunerLib tunerLib;
  for (const double rate : {44100.0, 48000.0})
    for (const Wave wave : {Wave::sine, Wave::plucked})
      for (const double hz : {41.2, 82.41, 110.0, 146.8, 329.6, 440.0, 1046.5})
        for (const int block : {64, 441, 4096}) {
          SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + (wave == Wave::sine ? "sine " : "plucked ") +
                       std::to_string(hz) + " Hz, blocks of " + std::to_string(block));
          FakeController controller;
          controller.tuner = &tunerLib;
          TypeLibTuner tuner(&controller);
          tuner.setSampleRate(rate);
          double worstCents = 0.0;
          long settledReports = 0;
          feed(tuner, block, static_cast<long>(kSeconds * rate), [&](long i) { return sample(wave, hz, rate, i); },
               [&](long done) {
                 // Blocks ending before 0.3 s are skipped. With 4096-sample blocks at 44100 Hz,
                 // ends 4096, 8192 and 12288 are skipped and 16384 is the first one checked.
                 if (done < kSettled * rate) return;
                 ++settledReports;
                 // The difference in cents is 1200*log2(reported/hz). A zero or negative report
                 // becomes 1e9 so that it always fails the 1-cent bound.
                 const double cents = controller.pitches.back() > 0.0f
                                          ? 1200.0 * std::log2(controller.pitches.back() / hz)
                                          : 1e9;
                 worstCents = std::max(worstCents, std::fabs(cents));
               });
          ASSERT_GT(settledReports, 0);
          EXPECT_LT(worstCents, 1.0);
          // The note the stage asked for: A is 10, counting from C as 1.
          const int semitones = static_cast<int>(std::lround(12.0 * std::log2(hz / 440.0)));
          EXPECT_EQ(tuner.getListener()->note, ((semitones % 12) + 12 + 9) % 12 + 1);
        }
}

TEST_F(TunerStageTest, SilenceAndNoiseReportNoPitch) {
  TunerLib tunerLib;
  FakeController controller;
  controller.tuner = &tunerLib;
  TypeLibTuner tuner(&controller);
  tuner.setSampleRate(44100.0);
  // Checked after a block: the last posted pitch and the listener's note must both be 0.
  const auto nothing = [&](long) {
    EXPECT_EQ(controller.pitches.back(), 0.0f);
    EXPECT_EQ(tuner.getListener()->note, 0);
  };
  // Before any tone, and right after one stops.
  feed(tuner, 256, 44100, [](long) { return 0.0; }, nothing);
  // One second of plucked 110 Hz sets a pitch first, so the next silence shows it is cleared from
  // the very first 64-sample block.
  feed(tuner, 256, 44100, [](long i) { return sample(Wave::plucked, 110.0, 44100.0, i); }, [](long) {});
  ASSERT_NEAR(controller.pitches.back(), 110.0f, 0.1f);
  feed(tuner, 64, 4410, [](long) { return 0.0; }, nothing);

  // The fixed seed keeps the noise repeatable. Blocks ending in the first 11025 samples (0.25 s)
  // are not checked.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  feed(tuner, 256, 22050, [&](long) { return noise(random); }, [&](long done) {
    if (done > 11025) nothing(done);
  });
}

}  // namespace
