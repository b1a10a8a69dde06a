#pragma once
// The floor beside the buffer thread, one for each CPU the process may use.
// A stall that holds one CPU (on a kernel that does not preempt its own
// code, a long system call of any process there) delays only the threads
// woken on that CPU, so a floor on another CPU neither sees the stall that
// hit the buffer thread nor may excuse it with one of its own. Each floor
// thread is pinned to its CPU (only they are) with the buffer thread's
// scheduling and period; the verdict asks the floor of the CPU the buffer
// thread was on.
//
// Threads: start and stop on one owner thread; the record is read after stop.

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/asiohost/floor_thread.h"

namespace asiohost {

// What one CPU's floor recorded.
struct cpu_floor {
  int cpu = -1;
  // Pinned to its CPU with the buffer thread's scheduling: else it stands
  // for nothing and excuses nothing.
  bool stands = false;
  lateness_figures lateness;
  std::vector<std::int64_t> late_deadlines;  // wakes later than one period, CLOCK_MONOTONIC
};

class cpu_floors {
 public:
  // Starts a floor on each CPU the calling thread may use (the first start
  // picks them; later starts add to the same floors).
  void start(const thread_scheduling& scheduling, std::int64_t period_ns, std::size_t wakes);
  void stop();

  std::vector<cpu_floor> record() const;
  // Every floor got the scheduling it was given.
  bool same_scheduling() const;
  // All floors' wakes together.
  lateness_figures figures() const;
  std::int64_t first_start_ns() const;
  std::int64_t last_stop_ns() const;

 private:
  std::vector<int> cpus_;
  std::vector<std::unique_ptr<floor_thread>> floors_;
};

}  // namespace asiohost
