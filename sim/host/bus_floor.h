#pragma once
// The machine's own floor beside the bus's frame servers: bare threads of
// the frame thread's real-time priority, one kept on each processor a frame
// server is kept on, waking every bus frame to absolute deadlines on one
// grid and doing nothing else. A time counts as late for the bus only when
// every floor thread woke later than one frame at that deadline: the bus
// stands still only when no server could run. The late wakes are kept
// (deadline and lateness, on CLOCK_MONOTONIC, which every program of the
// machine shares), so a client can put its own stream's periods beside the
// times this process could not serve the bus.
//
// Threads: start and stop on the owner's thread; each floor thread appends
// to storage reserved at start and publishes its count with release, so
// late_wakes may read on any thread while they run.

#include <array>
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
  static constexpr std::size_t room = 1 << 16;        // late wakes kept per thread; later ones are only counted

  bus_floor() = default;
  ~bus_floor() { stop(); }
  bus_floor(const bus_floor&) = delete;
  bus_floor& operator=(const bus_floor&) = delete;

  // Starts at `priority` (SCHED_FIFO; what the system grants, as the frame
  // thread asks for it), one thread kept on each of `processors` (at most
  // two), or one thread the system places when there are none.
  void start(int priority, const std::vector<int>& processors);
  void stop();

  // The priority the floor got (0: none, the floor is no floor for a
  // real-time thread).
  int priority() const { return priority_.load(std::memory_order_acquire); }
  const std::vector<int>& processors() const { return processors_; }
  // Deadlines in [from_ns, to_ns] at which every floor thread woke later
  // than one frame (the least of their lateness), and how many late wakes
  // were not kept.
  std::vector<late_wake> late_wakes(std::int64_t from_ns, std::int64_t to_ns) const;
  std::uint64_t unkept() const;

 private:
  struct lane {
    std::vector<late_wake> kept;
    std::atomic<std::size_t> count{0};
    std::atomic<std::uint64_t> unkept{0};
    std::thread thread;
    std::vector<late_wake> wakes(std::int64_t from_ns, std::int64_t to_ns) const;
  };
  void run(lane& l, std::int64_t first_deadline);

  std::array<lane, 2> lanes_;
  std::size_t lane_count_ = 0;
  std::vector<int> processors_;
  std::atomic<int> priority_{0};
  std::atomic<bool> running_{false};
};

// The late wakes two floor threads on one grid share: their deadlines in
// both lists (each in deadline order), with the lesser lateness.
std::vector<late_wake> late_in_both(const std::vector<late_wake>& a, const std::vector<late_wake>& b);

// The control answer: "floor fifo-45 period-us=1000 unkept=N processors=A,B"
// then one line "late DEADLINE_NS LATE_NS" per late time in the window; and
// its reading.
std::string floor_text(const bus_floor& floor, std::int64_t from_ns, std::int64_t to_ns);
bool parse_floor_text(const std::string& text, int& priority, std::vector<late_wake>& wakes);

}  // namespace sim::host
