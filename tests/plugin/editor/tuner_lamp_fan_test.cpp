/*
 * Checks TunerLampFan, a row of 21 lamps whose brightness runs from 0 to 4. setSegment aims the
 * fan at a lamp: the first aim lights it at once, a target six or more lamps away is jumped to,
 * and a nearer one is glided to. Each stepSegments call moves the glide one lamp and dims the
 * trail one level. The lamps helper turns the whole row into one digit string, so each state is
 * compared in a single expectation.
 */
#include <string>

#include <gtest/gtest.h>

#include "plugin/editor/TunerLampFan.h"

namespace {

// The fan as a line of brightness digits, lamp 0 first.
std::string lamps(const TunerLampFan& fan) {
  std::string line;
  // Adding the brightness to '0' gives one digit per lamp, because brightness stays within 0 to 4.
  for (int i = 0; i < TunerLampFan::kLamps; ++i) line += static_cast<char>('0' + fan.brightness(i));
  return line;
}

TEST(TunerLampFan, FirstPitchLightsItsLampAtOnce) {
  TunerLampFan fan;
  EXPECT_FALSE(fan.stepSegments());  // nothing aimed at, nothing lit
  EXPECT_TRUE(fan.setSegment(10));
  EXPECT_EQ(lamps(fan), "000000000040000000000");
  EXPECT_EQ(fan.getSegment(), 10);
}

TEST(TunerLampFan, NearbyTargetIsReachedByGlidingAndTheTrailFades) {
  TunerLampFan fan;
  fan.setSegment(10);
  fan.setSegment(15);  // five lamps on: glide
  // setSegment already takes the first glide step: lamp 11 is lit at 4, and lamp 10 has dropped to
  // 3.
  EXPECT_EQ(lamps(fan), "000000000034000000000");
  EXPECT_TRUE(fan.stepSegments());
  EXPECT_EQ(lamps(fan), "000000000023400000000");
  fan.stepSegments();
  fan.stepSegments();
  EXPECT_EQ(lamps(fan), "000000000001234000000");
  fan.stepSegments();
  EXPECT_EQ(lamps(fan), "000000000000123400000");
  // At the target the lit lamp stays while the trail goes out.
  fan.stepSegments();
  EXPECT_EQ(lamps(fan), "000000000000012400000");
  fan.stepSegments();
  fan.stepSegments();
  EXPECT_EQ(lamps(fan), "000000000000000400000");
}

TEST(TunerLampFan, DistantTargetIsReachedByJumping) {
  TunerLampFan fan;
  fan.setSegment(10);
  fan.setSegment(4);  // six lamps off: jump
  // After the jump, lamp 4 is lit at 4, and the old lamp 10 starts its fade at 3 instead of going
  // dark.
  EXPECT_EQ(lamps(fan), "000040000030000000000");
  fan.setSegment(20);
  EXPECT_EQ(lamps(fan), "000030000020000000004");
}

TEST(TunerLampFan, TrailFadesOverFourSteps) {
  TunerLampFan fan;
  fan.setSegment(0);
  fan.setSegment(20);
  // The jump from 0 to 20 leaves lamp 0 at 3, and each step takes one level off it, while
  // stepSegments still reports a change.
  for (int expected : {3, 2, 1, 0}) {
    EXPECT_EQ(fan.brightness(0), expected);
    EXPECT_TRUE(fan.stepSegments());
  }
  EXPECT_EQ(fan.brightness(0), 0);
}

TEST(TunerLampFan, OnlyTheTwentyOneLampsAreAccepted) {
  TunerLampFan fan;
  fan.setSegment(7);
  for (int bad : {-1, 21, 22, -1000}) {
    EXPECT_FALSE(fan.setSegment(bad)) << bad;
    // A rejected lamp number leaves the target, and so the lit lamps, as they were.
    EXPECT_EQ(fan.getSegment(), 7);
  }
  EXPECT_EQ(lamps(fan), "000000040000000000000");
  EXPECT_TRUE(fan.setSegment(20));
}

}  // namespace
