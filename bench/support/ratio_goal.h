#pragma once
// The run of a program whose one goal is one benchmark's ratio of a path to
// its floor: the benchmarks asked for, then the last run's ratio over its
// counted pairs, then the last line.

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"

namespace bench_support {

inline int run_for_ratio_goal(int argc, char** argv, const std::string& function, const std::string& figure,
                              const std::string& goal, double limit) {
  benchmark::Initialize(&argc, argv);
  counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  goal_tally goals;
  const auto runs = reporter.runs_of(function, "ratio", "counted");
  if (runs.empty()) {
    goals.miss("run " + function + " for the ratio");
  } else {
    const auto& run = runs.back();
    std::printf("\n%s (goal <= %g): %.2f over %.0f pairs\n", figure.c_str(), limit, run["ratio"], run["counted"]);
    goals.measured_over(goal, run["counted"], run["ratio"] <= limit);
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
