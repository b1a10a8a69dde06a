#include <gtest/gtest.h>

#include "plugin/editor/CPUResource.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

using yelt::test::FakeProcessorTimes;

TEST(CPUResource, LoadIsTheMeanOfTheLastThreeSamples) {
  FakeProcessorTimes times;
  CPUResource cpu;
  EXPECT_EQ(cpu.getLoad(), 0.0f);
  times.advance(60, 40);  // 60 % busy since the construction's reading
  cpu.sample();
  EXPECT_FLOAT_EQ(cpu.getLoad(), 0.6f / 3.0f);
  times.advance(30, 70);
  cpu.sample();
  EXPECT_FLOAT_EQ(cpu.getLoad(), (0.6f + 0.3f) / 3.0f);
  times.advance(90, 10);
  cpu.sample();
  EXPECT_FLOAT_EQ(cpu.getLoad(), (0.6f + 0.3f + 0.9f) / 3.0f);
  times.advance(0, 100);
  cpu.sample();  // the first sample drops out
  EXPECT_FLOAT_EQ(cpu.getLoad(), (0.3f + 0.9f) / 3.0f);
}

TEST(CPUResource, MetersShareThePreviousSample) {
  FakeProcessorTimes times;
  CPUResource first;
  times.advance(100, 100);
  CPUResource second;  // its reading is now everyone's previous sample
  times.advance(25, 75);
  first.sample();
  EXPECT_FLOAT_EQ(first.getLoad(), 0.25f / 3.0f);
  times.advance(50, 50);
  second.sample();  // measures only since the first meter's sample
  EXPECT_FLOAT_EQ(second.getLoad(), 0.5f / 3.0f);
}

TEST(CPUResource, FailedReadingCountsZeroAndKeepsThePreviousSample) {
  FakeProcessorTimes times;
  CPUResource cpu;
  times.advance(80, 20);
  times.fails = true;
  cpu.sample();
  EXPECT_EQ(cpu.getLoad(), 0.0f);
  times.fails = false;
  times.advance(0, 100);
  cpu.sample();
  // The interval since the construction's reading: 80 busy of 200, not the
  // load since boot that a zeroed previous sample would give.
  EXPECT_FLOAT_EQ(cpu.getLoad(), 0.4f / 3.0f);
}

TEST(CPUResource, IdleOrBackwardIntervalsCountZero) {
  FakeProcessorTimes times;
  CPUResource cpu;
  cpu.sample();  // no time passed
  times.advance(0, 50);
  cpu.sample();  // all idle
  EXPECT_EQ(cpu.getLoad(), 0.0f);
  times.times = {};  // counters that went backwards
  cpu.sample();
  EXPECT_EQ(cpu.getLoad(), 0.0f);
}

}  // namespace
