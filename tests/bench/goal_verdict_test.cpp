// The benchmarks' verdicts: a goal stands on counted measurements only. A
// benchmark whose every timed span was left out (its thread was switched out
// each time) has no figure, and its program's last line says the goal was
// not met.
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

TEST(GoalVerdict, ABenchmarkWithEveryMeasurementLeftOutMeetsNoGoal) {
  benchmark::RegisterBenchmark("EveryBatchLeftOut", EveryBatchLeftOut)->Iterations(64);
  benchmark::RegisterBenchmark("EverySpanLeftOut", EverySpanLeftOut)->Iterations(16);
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
    EXPECT_EQ(goals.last_line(), std::string("goals NOT met: ") + function + " (no iteration counted)");
  }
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
      {"nothing counted", 0, true, "goals NOT met: nothing counted (no iteration counted)"},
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
  EXPECT_EQ(oneMissed.last_line(), "goals NOT met: second (no iteration counted)");
}

}  // namespace
