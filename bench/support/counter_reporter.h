#pragma once
// The console reporter that also keeps each run's user counters (ratios,
// allocation counts), so a benchmark program can print its goals after the
// runs. Runs that failed keep nothing, nor do the aggregates of repeated
// runs (a standard deviation is no ratio); each repetition is kept.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

class counter_reporter : public benchmark::ConsoleReporter {
 public:
  struct run_counters {
    std::string function;  // "GraphVsDirect"
    std::string args;      // "512", or empty
    std::map<std::string, double> values;

    // Every named counter, or false when one is missing.
    template <typename... Names>
    bool has(const Names&... names) const {
      return (values.count(names) && ...);
    }
    double operator[](const std::string& name) const { return values.at(name); }
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.counters.empty() || run.run_type == Run::RT_Aggregate) continue;
      run_counters kept{run.run_name.function_name, run.run_name.args, {}};
      for (const auto& [name, counter] : run.counters) kept.values[name] = counter.value;
      kept_.push_back(std::move(kept));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The kept runs of one benchmark function in run order, each with all the
  // named counters.
  template <typename... Names>
  std::vector<run_counters> runs_of(const std::string& function, const Names&... names) const {
    std::vector<run_counters> found;
    for (const run_counters& run : kept_)
      if (run.function == function && run.has(names...)) found.push_back(run);
    return found;
  }

 private:
  std::vector<run_counters> kept_;
};

}  // namespace bench_support
