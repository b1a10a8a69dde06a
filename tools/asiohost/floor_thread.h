#pragma once
// The machine's own floor for a real-time road: a bare thread with the
// scheduling of the thread it stands beside, waking to absolute deadlines
// at the same period and doing nothing else. How late it woke, and how
// often later than one period, is what the machine can promise any thread
// of that priority in the same run.
//
// A floor pinned to one CPU stands for that CPU alone: a thread woken there
// waits as long as whatever holds that CPU (on a kernel that does not
// preempt its own code, a long system call of any process), which a floor
// on another CPU never sees.
//
// Threads: start and stop on one owner thread; the floor thread only adds
// to its lateness record, read by the owner after stop (the join orders it).

#include <cstdint>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "tools/asiohost/wake_lateness.h"

namespace asiohost {

// A thread's scheduling as Linux keeps it: policy, real-time priority, nice.
struct thread_scheduling {
  int policy = 0;
  int priority = 0;
  int nice = 0;

  static thread_scheduling of_this_thread();
  bool apply_to_this_thread() const;
  std::string describe() const;  // "SCHED_FIFO 70" or "SCHED_OTHER nice -10"
};

class floor_thread {
 public:
  floor_thread() : lateness_(0) {}
  ~floor_thread() { stop(); }
  floor_thread(const floor_thread&) = delete;
  floor_thread& operator=(const floor_thread&) = delete;

  // Wakes every `period_ns` from now on with `scheduling` until stop, with
  // room to record `wakes` (several starts add up); with `cpu` >= 0, only
  // on that CPU (the floor thread alone is pinned).
  void start(const thread_scheduling& scheduling, std::int64_t period_ns, std::size_t wakes, int cpu = -1);
  void stop();

  // Whether the floor got the scheduling it was given (false when the
  // system refused it: then the floor is no floor).
  bool same_scheduling() const { return same_scheduling_; }
  // Whether every start ran on the CPU it was given (true without one).
  bool pinned() const { return pinned_; }
  lateness_figures figures() const { return lateness_.figures(); }
  const wake_lateness& lateness() const { return lateness_; }
  // The deadlines of the wakes later than one period (CLOCK_MONOTONIC), and
  // the time from the first start to the last stop; read after stop.
  const std::vector<std::int64_t>& late_deadlines() const { return late_deadlines_; }
  std::int64_t first_start_ns() const { return first_start_ns_; }
  std::int64_t last_stop_ns() const { return last_stop_ns_; }

 private:
  void run(std::int64_t period_ns);

  wake_lateness lateness_;
  std::vector<std::int64_t> late_deadlines_;
  std::int64_t first_start_ns_ = 0, last_stop_ns_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  bool same_scheduling_ = true;
  bool pinned_ = true;
};

}  // namespace asiohost
