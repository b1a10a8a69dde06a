#include "modules/octave/period_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kTrackerRate = 44100.0;
constexpr int kTimeout = 1102;  // 25 ms at 44100 Hz

// Feeds `signal` and answers the sample indices that raised an event.
std::vector<int> eventsOf(PeriodTracker& tracker, const std::vector<double>& signal, int offset = 0) {
  std::vector<int> events;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    tracker.update(signal[i]);
    if (tracker.event) events.push_back(offset + static_cast<int>(i));
  }
  return events;
}

std::vector<double> sine(double period, int samples, double phase = 0.3, double amplitude = 0.8) {
  std::vector<double> s(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) s[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * M_PI * i / period + phase);
  return s;
}

std::vector<int> intervals(const std::vector<int>& events) {
  std::vector<int> d;
  for (std::size_t i = 1; i < events.size(); ++i) d.push_back(events[i] - events[i - 1]);
  return d;
}

class SteadyPeriod : public ::testing::TestWithParam<int> {};

TEST_P(SteadyPeriod, OneEventPerPeriodAfterLockIn) {
  const int period = GetParam();
  PeriodTracker tracker(kTrackerRate);
  auto events = eventsOf(tracker, sine(period, period * 20));
  ASSERT_GE(events.size(), 17u);
  auto d = intervals(events);
  for (std::size_t i = 2; i < d.size(); ++i) EXPECT_EQ(d[i], period) << "interval " << i;
  EXPECT_TRUE(tracker.locked);
  EXPECT_EQ(tracker.average, period);
}

// 1 kHz, 110 Hz (A2), 55 Hz and a period just under the 25 ms time-out.
INSTANTIATE_TEST_SUITE_P(Periods, SteadyPeriod, ::testing::Values(44, 401, 802, 1100),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// A crossing closer than the minimum period (about 1.3 kHz) is skipped, so a
// higher tone is counted in multiples of its period.
TEST(PeriodTracker, ShortPeriodsAreCountedInMultiples) {
  PeriodTracker tracker(kTrackerRate);
  auto events = eventsOf(tracker, sine(30, 3000));
  ASSERT_GE(events.size(), 20u);
  for (int d : intervals(events)) EXPECT_EQ(d % 30, 0) << d;
  for (int d : intervals(events)) EXPECT_GT(d, 33) << d;
}

TEST(PeriodTracker, ThresholdsFollowTheRate) {
  // At 96 kHz the shortest period is 72 samples; at 44.1 kHz 60 samples pass.
  PeriodTracker fast(96000.0);
  for (int d : intervals(eventsOf(fast, sine(60, 6000)))) EXPECT_EQ(d, 120);
  PeriodTracker slow(kTrackerRate);
  auto events = eventsOf(slow, sine(60, 6000));
  auto d = intervals(events);
  ASSERT_GE(d.size(), 10u);
  EXPECT_EQ(d.back(), 60);
}

// Skipping crossings at half the locked period keeps the tracker on the old
// period when the tone jumps an octave up right after a period.
TEST(PeriodTracker, HoldsThePeriodWhenTheSignalJumpsAnOctaveUp) {
  PeriodTracker tracker(kTrackerRate);
  double phase = 0.3;
  int i = 0;
  for (; i < 4000 || !tracker.event; ++i) {
    tracker.update(0.8 * std::sin(phase));
    phase += 2 * M_PI / 400;
  }
  ASSERT_TRUE(tracker.locked);
  std::vector<int> events;
  for (int end = i + 4000; i < end; ++i) {
    tracker.update(0.8 * std::sin(phase));
    phase += 2 * M_PI / 200;
    if (tracker.event) events.push_back(i);
  }
  ASSERT_GE(events.size(), 8u);
  for (int d : intervals(events)) EXPECT_EQ(d, 400);
}

// Crossings much weaker than the last accepted one do not count; after 25 ms
// the tracker starts over and follows the quieter signal.
TEST(PeriodTracker, WeakCrossingsWaitForTheTimeOut) {
  PeriodTracker tracker(kTrackerRate);
  auto loud = eventsOf(tracker, sine(400, 4000));
  ASSERT_TRUE(tracker.locked);
  std::vector<double> quiet = sine(400, 4000);
  for (double& v : quiet) v *= 0.1;
  auto events = eventsOf(tracker, quiet, 4000);
  ASSERT_GE(events.size(), 4u);
  EXPECT_GT(events.front() - loud.back(), kTimeout);
  auto d = intervals(events);
  for (std::size_t k = 2; k < d.size(); ++k) EXPECT_EQ(d[k], 400);
}

TEST(PeriodTracker, SilenceAndConstantSignalsRaiseNothingAndTimeOut) {
  PeriodTracker silent(kTrackerRate);
  EXPECT_TRUE(eventsOf(silent, std::vector<double>(10000, 0.0)).empty());

  PeriodTracker tracker(kTrackerRate);
  auto tone = sine(400, 4000);
  eventsOf(tracker, tone);
  EXPECT_EQ(tracker.waiting, 0);
  // Holding the last value: no crossing, and at most 25 ms later it waits again.
  EXPECT_TRUE(eventsOf(tracker, std::vector<double>(kTimeout + 1, tone.back())).empty());
  EXPECT_EQ(tracker.waiting, 1);
  EXPECT_EQ(tracker.count, 0);
  EXPECT_EQ(tracker.referenceSlope, 0.0);
}

// Digital silence before a tone makes every sample a crossing with a zero
// slope, which picks a zero reference: nothing counts until the time-out
// restarts the tracker; it then follows the period.
TEST(PeriodTracker, RecoversAfterTheZeroSampleStall) {
  PeriodTracker tracker(kTrackerRate);
  std::vector<double> signal(100, 0.0);
  auto tone = sine(400, 8000);
  signal.insert(signal.end(), tone.begin(), tone.end());
  auto events = eventsOf(tracker, signal);
  ASSERT_FALSE(events.empty());
  EXPECT_GT(events.front(), kTimeout);  // 681 without the silence
  auto d = intervals(events);
  ASSERT_GE(d.size(), 8u);
  for (std::size_t i = 2; i < d.size(); ++i) EXPECT_EQ(d[i], 400);
}

}  // namespace
