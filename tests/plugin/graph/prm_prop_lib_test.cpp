/*
 * Tests PrmPropLib, which derives a step count from a VST parameter properties record and converts
 * between steps and normalized values in [0, 1]. The test cases cover the flag rules and
 * fallbacks, round trips, clamping at the edges, and a default-constructed table. TapState is
 * tested with an injected clock to check its interval averaging and its restart after a long
 * pause.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugin/core/graph/PrmPropLib.h"
#include "plugin/core/graph/TapState.h"

namespace {

YParameterProperties record(VstInt32 flags, VstInt32 minInteger = 0, VstInt32 maxInteger = 0, float smallStep = 0.0f) {
  YParameterProperties r{};
  r.properties.flags = flags;
  r.properties.minInteger = minInteger;
  r.properties.maxInteger = maxInteger;
  r.properties.smallStepFloat = smallStep;
  // stepFloat is set to a non-zero value so that any effect it had on the step count would show.
  r.properties.stepFloat = 0.5f;  // never read
  return r;
}

TEST(PrmPropLib, StepCountsFromTheProperties) {
  struct Case {
    const char* what;
    YParameterProperties properties;
    int steps;
  };
  // Integer min/max gives max - min (2..12 gives 10), and a float step gives 1/smallStep (0.01
  // gives 100). A switch gives 1. Missing flags, empty, negative or overflowing ranges, and tiny,
  // zero, negative or NaN float steps all fall back to 300. The integer flag takes precedence over
  // the float flag.
  const Case cases[] = {
      {"integer range", record(kVstParameterUsesIntegerMinMax, 2, 12), 10},
      {"float step", record(kVstParameterUsesFloatStep, 0, 0, 0.01f), 100},
      {"float step 0", record(kVstParameterUsesFloatStep), 300},
      {"switch", record(kVstParameterIsSwitch), 1},
      {"no flags", record(0), 300},
      {"empty range", record(kVstParameterUsesIntegerMinMax, 5, 5), 300},
      {"negative range", record(kVstParameterUsesIntegerMinMax, 7, 2), 300},
      {"overflowing range", record(kVstParameterUsesIntegerMinMax, -2000000000, 2000000000), 300},
      {"a million", record(kVstParameterUsesIntegerMinMax, 0, 1000000), 1000000},
      {"tiny float step", record(kVstParameterUsesFloatStep, 0, 0, 1e-9f), 300},
      {"negative float step", record(kVstParameterUsesFloatStep, 0, 0, -0.1f), 300},
      {"nan float step", record(kVstParameterUsesFloatStep, 0, 0, std::numeric_limits<float>::quiet_NaN()), 300},
      {"integer before float", record(kVstParameterUsesIntegerMinMax | kVstParameterUsesFloatStep, 0, 4, 0.5f), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(PrmPropLib(c.properties).getSteps(), c.steps) << c.what;
}

TEST(PrmPropLib, StepsAndValuesRoundTrip) {
  for (int steps : {1, 2, 3, 10, 127, 300, 1000, 99999}) {
    const PrmPropLib table(record(kVstParameterUsesIntegerMinMax, 0, steps));
    // The stride keeps about 500 checks per table, even at 99999 steps.
    for (int s = 0; s <= steps; s += std::max(1, steps / 500)) {
      const float value = table.toValue(s);
      ASSERT_GE(value, 0.0f);
      ASSERT_LE(value, 1.0f);
      ASSERT_EQ(table.toStep(value), s) << steps << " steps, step " << s;
    }
  }
}

TEST(PrmPropLib, ConversionsAtTheEdges) {
  const PrmPropLib table(record(0));  // 300 steps
  EXPECT_EQ(table.toStep(1.0f), 300);
  EXPECT_EQ(table.toStep(0.0f), 0);
  EXPECT_EQ(table.toStep(7.0f), 300);
  EXPECT_EQ(table.toStep(-3.0f), 0);
  EXPECT_EQ(table.toStep(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(table.toStep(std::numeric_limits<float>::infinity()), 300);
  // A value is the middle of its step's slice out of steps + 1 equal slices: step 150 of 300 gives
  // (150/301 + 151/301) / 2. The top step gives exactly 1, and out-of-range steps clamp.
  EXPECT_FLOAT_EQ(table.toValue(150), (150.0f / 301.0f + 151.0f / 301.0f) / 2.0f);
  EXPECT_EQ(table.toValue(300), 1.0f);
  EXPECT_EQ(table.toValue(5000), 1.0f);
  EXPECT_EQ(table.toValue(0), 0.0f);
  EXPECT_EQ(table.toValue(-4), 0.0f);

  const PrmPropLib toggle(record(kVstParameterIsSwitch));
  // For a switch, only a value of exactly 1.0 gives step 1.
  EXPECT_EQ(toggle.toStep(0.99f), 0);
  EXPECT_EQ(toggle.toStep(1.0f), 1);
  EXPECT_EQ(toggle.toValue(5), 1.0f);
  EXPECT_EQ(toggle.toValue(0), 0.0f);

  const PrmPropLib none;
  EXPECT_EQ(none.toStep(0.5f), 0);
  EXPECT_EQ(none.toValue(3), 0.0f);
}

// Missing intervals count as zero: taps 500 ms apart give 0, 500/3, 1000/3, and then 500 once
// three intervals exist. After the restart, a 300 ms interval gives 300/3 = 100.
TEST(TapState, AveragesTheLastThreeIntervals) {
  double now = 1000.0;
  TapState tapper([&] { return now; });
  const double expected[] = {0.0, 500.0 / 3, 1000.0 / 3, 500.0, 500.0};
  for (double answer : expected) {
    EXPECT_NEAR(tapper.tap(), answer, 1e-9);
    now += 500.0;
  }
  // A pause longer than 15 s restarts the timer.
  now += 15001.0;
  EXPECT_EQ(tapper.tap(), 0.0);
  now += 300.0;
  EXPECT_NEAR(tapper.tap(), 100.0, 1e-9);
}

}  // namespace
