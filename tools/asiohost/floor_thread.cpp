/*
 * Reads and applies the calling thread's Linux scheduling, and runs the floor. start launches a
 * thread that pins itself, takes the given scheduling and reports both back through an atomic. It
 * then sleeps to absolute deadlines one period apart and records how late each wake was, until
 * stop clears running_ and joins it. Only that thread writes the lateness and late deadlines, and
 * the owner reads them after the join.
 */
#include "tools/asiohost/floor_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/core/thread.h"

namespace asiohost {

thread_scheduling thread_scheduling::of_this_thread() {
  // Asked of the system: pthread_getschedparam answers what the C library
  // cached, which misses a change made by thread id (as the scheduler's
  // registration makes it).
  thread_scheduling s;
  // The reset-on-fork flag is masked so the policy reads as a plain policy that
  // apply_to_this_thread can set again.
  s.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  sched_param param{};
  if (sched_getparam(0, &param) == 0) s.priority = param.sched_priority;
  s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return s;
}

bool thread_scheduling::apply_to_this_thread() const {
  sched_param param{};
  param.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), policy, &param) != 0) return false;
  // Nice counts only for the non-real-time policies; for FIFO and RR the priority alone is
  // applied.
  if (policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE)
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
  return true;
}

std::string thread_scheduling::describe() const {
  switch (policy) {
    case SCHED_FIFO: return "SCHED_FIFO " + std::to_string(priority);
    case SCHED_RR: return "SCHED_RR " + std::to_string(priority);
    case SCHED_BATCH: return "SCHED_BATCH nice " + std::to_string(nice);
    case SCHED_IDLE: return "SCHED_IDLE";
    default: return "SCHED_OTHER nice " + std::to_string(nice);
  }
}

namespace {

bool pin_this_thread(int cpu) {
  if (cpu < 0) return true;
  // A pin counts only if the affinity call succeeded and the thread is really running on that CPU
  // afterwards.
  return platform::keep_current_thread_on_processor(cpu) && sched_getcpu() == cpu;
}

}  // namespace

void floor_thread::start(const thread_scheduling& scheduling, std::int64_t period_ns, std::size_t wakes, int cpu) {
  stop();
  if (period_ns <= 0) return;
  lateness_.set_limit(period_ns);
  lateness_.reserve(wakes);
  late_deadlines_.reserve(late_deadlines_.size() + wakes);
  if (first_start_ns_ == 0) first_start_ns_ = monotonic_ns();
  running_ = true;
  // Bit 0: the scheduling applied; bit 1: on its CPU.
  std::atomic<int> applied{-1};
  thread_ = std::thread([this, scheduling, period_ns, cpu, &applied] {
    const int pinned = pin_this_thread(cpu) ? 2 : 0;
    applied = (scheduling.apply_to_this_thread() ? 1 : 0) | pinned;
    applied.notify_one();
    run(period_ns);
  });
  // applied lives on this stack, so start must not return before the new thread has stored its
  // result.
  applied.wait(-1);
  // The flags are ANDed across starts, so one refused start marks the floor for good.
  same_scheduling_ = same_scheduling_ && (applied & 1) != 0;
  pinned_ = pinned_ && (applied & 2) != 0;
}

void floor_thread::stop() {
  running_ = false;
  if (!thread_.joinable()) return;
  thread_.join();
  last_stop_ns_ = monotonic_ns();
}

void floor_thread::run(std::int64_t period_ns) {
  std::int64_t deadline = monotonic_ns() + period_ns;
  while (running_) {
    platform::sleep_until_monotonic_ns(deadline);
    const std::int64_t late = monotonic_ns() - deadline;
    lateness_.add(late);
    // Late deadlines stop being kept once the capacity reserved in start is used up, so the loop
    // never allocates.
    if (late > period_ns && late_deadlines_.size() < late_deadlines_.capacity()) late_deadlines_.push_back(deadline);
    // The next deadline steps from the last deadline, not from now, so a late wake does not shift
    // the ones after it.
    deadline += period_ns;
  }
}

}  // namespace asiohost
