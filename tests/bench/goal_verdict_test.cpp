// The benchmarks' verdicts: a goal stands on counted measurements only. A
// benchmark whose every timed span was left out (its thread was switched out
// each time) has no figure, and its program's last line says the goal was
// not met; untimed work that blocks leaves the pairs counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"

namespace {

// Blocks the thread, so the switch count moves during every timed span.
void sleepBriefly() { std::this_thread::sleep_for(std::chrono::microseconds(1)); }
void nothing() {}

void EveryBatchLeftOut(benchmark::State& state) {
  bench_support::time_against_floor_in_batches(state, 4, sleepBriefly, nothing).set_counters(state, "path", "floor");
}

void EverySpanLeftOut(benchmark::State& state) {
  bench_support::time_against_floor(state, sleepBriefly, nothing).set_counters(state, "path", "floor");
}

// The untimed work before and between the spans blocks every time.
void UntimedWorkBlocks(benchmark::State& state) {
  bench_support::time_against_floor(state, nothing, nothing, sleepBriefly, sleepBriefly)
      .set_counters(state, "path", "floor");
}

TEST(GoalVerdict, ABenchmarkWithEveryMeasurementLeftOutMeetsNoGoal) {
  benchmark::RegisterBenchmark("EveryBatchLeftOut", EveryBatchLeftOut)->Iterations(64);
  benchmark::RegisterBenchmark("EverySpanLeftOut", EverySpanLeftOut)->Iterations(16);
  benchmark::RegisterBenchmark("UntimedWorkBlocks", UntimedWorkBlocks)->Iterations(64);
  int argc = 1;
  char name[] = "bench_support_tests";
  char* argv[] = {name, nullptr};
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (const char* function : {"EveryBatchLeftOut", "EverySpanLeftOut"}) {
    const auto runs = reporter.runs_of(function, "ratio", "counted", "switched");
    ASSERT_EQ(runs.size(), 1u) << function;
    const auto& run = runs.front();
    EXPECT_EQ(run["counted"], 0.0) << function;
    EXPECT_EQ(run["switched"], 1.0) << function;
    EXPECT_TRUE(std::isnan(run["ratio"])) << function << ": a ratio without a measurement, " << run["ratio"];
    bench_support::goal_tally goals;
    goals.measured_over(function, run["counted"], run["ratio"] <= 1.1);
    EXPECT_EQ(goals.last_line(), std::string("goals NOT met: ") + function + ": nothing counted");
  }
  // Blocking outside the timed spans costs no pair (a loaded machine may
  // still switch the thread out within a few).
  const auto untimed = reporter.runs_of("UntimedWorkBlocks", "ratio", "counted");
  ASSERT_EQ(untimed.size(), 1u);
  EXPECT_GE(untimed.front()["counted"], 32.0);
  benchmark::ClearRegisteredBenchmarks();
}

TEST(GoalVerdict, LastLineFollowsEveryGoal) {
  struct Case {
    const char* what;
    double counted;
    bool met;
    const char* lastLine;
  };
  const Case cases[] = {
      {"met", 100, true, "goals met"},
      {"over", 100, false, "goals NOT met: over"},
      {"none", 0, true, "goals NOT met: none: nothing counted"},
      {"no count", std::nan(""), true, "goals NOT met: no count: nothing counted"},
  };
  for (const Case& c : cases) {
    bench_support::goal_tally goals;
    goals.measured_over(c.what, c.counted, c.met);
    EXPECT_EQ(goals.last_line(), c.lastLine) << c.what;
  }
  bench_support::goal_tally none;
  EXPECT_EQ(none.last_line(), "goals NOT met: no goal measured in this run");
  bench_support::goal_tally oneMissed;
  oneMissed.measured_over("first", 10, true);
  oneMissed.measured_over("second", 0, true);
  EXPECT_EQ(oneMissed.last_line(), "goals NOT met: second: nothing counted");
}

}  // namespace
