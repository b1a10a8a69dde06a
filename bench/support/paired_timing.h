#pragma once
// Times a path against its floor (the same work without the path's extra,
// or memcpy of as many bytes) alternately in one benchmark loop, so the
// ratio compares like with like: load on the machine falls on both. Each
// iteration runs the untimed `before` (inputs restored, counters started),
// times the path, runs the untimed `after`, then times the floor. A pair one
// of whose timed spans the thread was switched out in is not counted: the
// time another process took would land on one side only. The untimed work
// may block (a display query, a file) without costing the pair. Figures are
// means over the counted iterations; with none counted there is no figure
// (NaN), never a ratio that would pass a goal. Single-threaded, as the
// benchmark's loop.
//
// time_against_floor reads the thread's switch count (a system call) right
// before and after each timed span, so both spans start from what a system
// call leaves in the caches. time_against_floor_in_batches reads it once per
// batch of pairs, so each span starts from what the pair before it left:
// where a system call evicts the caches (a virtual machine whose kernel
// entries pass through its hypervisor), the per-span reading makes each span
// start cold, and the side that touches more lines pays for that alone. Its
// readings hold the untimed work too: that work must not block, or every
// batch is left out.

#include <chrono>
#include <cstdint>
#include <limits>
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
  double ratio() const { return floor_ns() > 0 ? path_ns() / floor_ns() : no_figure; }

  // Counters "<path_name>_ns", "<floor_name>_ns", "ratio", "counted" (the
  // iterations the figures come from) and "switched" (the share left out).
  void set_counters(benchmark::State& state, const std::string& path_name, const std::string& floor_name) const {
    state.counters[path_name + "_ns"] = path_ns();
    state.counters[floor_name + "_ns"] = floor_ns();
    state.counters["ratio"] = ratio();
    state.counters["counted"] = static_cast<double>(iterations);
    const double all = static_cast<double>(iterations + switched);
    state.counters["switched"] = all > 0 ? static_cast<double>(switched) / all : 0.0;
  }

 private:
  static constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();
  double per_iteration(std::chrono::steady_clock::duration d) const {
    return iterations > 0 ? std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(iterations)
                          : no_figure;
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

// One timed span of `work`.
template <typename Work>
std::chrono::steady_clock::duration timed(Work& work) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  work();
  benchmark::ClobberMemory();
  return Clock::now() - start;
}

// One pair: `before`, the timed path, `after`, the timed floor. Adds the
// two spans to `into` and counts the pair there.
template <typename Path, typename Floor, typename Before, typename After>
void time_pair(paired_times& into, Path& path, Floor& floor, Before& before, After& after) {
  before();
  into.path += timed(path);
  after();
  into.floor += timed(floor);
  ++into.iterations;
}

template <typename Path, typename Floor, typename Before = no_work, typename After = no_work>
paired_times time_against_floor(benchmark::State& state, Path&& path, Floor&& floor, Before&& before = {},
                                After&& after = {}) {
  paired_times times;
  for (auto _ : state) {
    // The switch count is read around each timed span alone: the untimed
    // work between may be switched out without costing the pair.
    bool whole = true;
    const auto timed_whole = [&whole](auto& work) {
      const long switches = thread_switches();
      const auto span = timed(work);
      whole = whole && thread_switches() == switches;
      return span;
    };
    before();
    const auto path_span = timed_whole(path);
    after();
    const auto floor_span = timed_whole(floor);
    if (!whole) {
      ++times.switched;
      continue;
    }
    times.path += path_span;
    times.floor += floor_span;
    ++times.iterations;
  }
  return times;
}

// Pairs in batches of `batch`, the switch count read before and after each.
// A batch during which the thread was switched out is left out whole. After
// each reading one pair runs untimed, so no timed span follows the system
// call.
template <typename Path, typename Floor, typename Before = no_work, typename After = no_work>
paired_times time_against_floor_in_batches(benchmark::State& state, int batch, Path&& path, Floor&& floor,
                                           Before&& before = {}, After&& after = {}) {
  paired_times times;
  paired_times pending;
  long switches = 0;
  const auto end_batch = [&] {
    if (thread_switches() == switches) {
      times.path += pending.path;
      times.floor += pending.floor;
      times.iterations += pending.iterations;
    } else {
      times.switched += pending.iterations;
    }
    pending = {};
  };
  for (auto _ : state) {
    if (pending.iterations == 0) {
      switches = thread_switches();
      paired_times untimed;
      time_pair(untimed, path, floor, before, after);
    }
    time_pair(pending, path, floor, before, after);
    if (pending.iterations == batch) end_batch();
  }
  if (pending.iterations > 0) end_batch();
  return times;
}

}  // namespace bench_support
