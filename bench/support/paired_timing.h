#pragma once
// Times a path against its floor (the same work without the path's extra,
// or memcpy of as many bytes) alternately in one benchmark loop, so the
// ratio compares like with like: load on the machine falls on both. Each
// iteration runs the untimed `before` (inputs restored, counters started),
// times the path, runs the untimed `after`, then times the floor. An
// iteration during which the thread was switched out is not counted: the
// time another process took would land on one side only. Figures are means
// over the counted iterations. Single-threaded, as the benchmark's loop.

#include <chrono>
#include <cstdint>
#include <string>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace bench_support {

struct paired_times {
  std::chrono::steady_clock::duration path{}, floor{};
  std::int64_t iterations = 0;  // counted
  std::int64_t switched = 0;    // not counted: the thread was switched out

  double path_ns() const { return per_iteration(path); }
  double floor_ns() const { return per_iteration(floor); }
  double ratio() const { return floor_ns() > 0 ? path_ns() / floor_ns() : 0.0; }

  // Counters "<path_name>_ns", "<floor_name>_ns", "ratio" and "switched"
  // (the share of iterations left out).
  void set_counters(benchmark::State& state, const std::string& path_name, const std::string& floor_name) const {
    state.counters[path_name + "_ns"] = path_ns();
    state.counters[floor_name + "_ns"] = floor_ns();
    state.counters["ratio"] = ratio();
    const double all = static_cast<double>(iterations + switched);
    state.counters["switched"] = all > 0 ? static_cast<double>(switched) / all : 0.0;
  }

 private:
  double per_iteration(std::chrono::steady_clock::duration d) const {
    return iterations > 0 ? std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(iterations) : 0.0;
  }
};

struct no_work {
  void operator()() const {}
};

// Context switches of the calling thread so far.
inline long thread_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

template <typename Path, typename Floor, typename Before = no_work, typename After = no_work>
paired_times time_against_floor(benchmark::State& state, Path&& path, Floor&& floor, Before&& before = {},
                                After&& after = {}) {
  using Clock = std::chrono::steady_clock;
  paired_times times;
  for (auto _ : state) {
    // Each timed span follows one reading of the switch count, so what the
    // reading leaves in the caches falls on both alike.
    const long switches = thread_switches();
    before();
    const auto t0 = Clock::now();
    path();
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    after();
    const long switches_between = thread_switches();
    const auto t2 = Clock::now();
    floor();
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    if (switches_between != switches || thread_switches() != switches) {
      ++times.switched;
      continue;
    }
    times.path += t1 - t0;
    times.floor += t3 - t2;
    ++times.iterations;
  }
  return times;
}

}  // namespace bench_support
