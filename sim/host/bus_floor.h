#pragma once
// The machine's own floor beside the bus's frame thread: a bare thread of
// the frame thread's real-time priority waking every bus frame to absolute
// deadlines and doing nothing else. The wakes it made later than one frame
// are kept (deadline and lateness, on CLOCK_MONOTONIC, which every program
// of the machine shares), so a client can put its own stream's periods
// beside the times this process could not run a thread of that priority.
//
// Threads: start and stop on the owner's thread; the floor thread appends
// to storage reserved at start and publishes the count with release, so
// late_wakes may read on any thread while it runs.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sim::host {

struct late_wake {
  std::int64_t deadline_ns = 0;
  std::int64_t late_ns = 0;
};

class bus_floor {
 public:
  static constexpr std::int64_t period_ns = 1000000;  // one bus frame
  static constexpr std::size_t room = 1 << 16;        // late wakes kept; later ones are only counted

  bus_floor() = default;
  ~bus_floor() { stop(); }
  bus_floor(const bus_floor&) = delete;
  bus_floor& operator=(const bus_floor&) = delete;

  // Starts at `priority` (SCHED_FIFO; what the system grants, as the frame
  // thread asks for it).
  void start(int priority);
  void stop();

  // The priority the floor got (0: none, the floor is no floor for a
  // real-time thread).
  int priority() const { return priority_.load(std::memory_order_acquire); }
  // Late wakes whose deadline is in [from_ns, to_ns], and how many were not kept.
  std::vector<late_wake> late_wakes(std::int64_t from_ns, std::int64_t to_ns) const;
  std::uint64_t unkept() const { return unkept_.load(std::memory_order_relaxed); }

 private:
  void run();

  std::vector<late_wake> kept_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::uint64_t> unkept_{0};
  std::atomic<int> priority_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The control answer: "floor fifo-45 period-us=1000 unkept=N" then one
// line "late DEADLINE_NS LATE_NS" per late wake in the window; and its reading.
std::string floor_text(const bus_floor& floor, std::int64_t from_ns, std::int64_t to_ns);
bool parse_floor_text(const std::string& text, int& priority, std::vector<late_wake>& wakes);

}  // namespace sim::host
