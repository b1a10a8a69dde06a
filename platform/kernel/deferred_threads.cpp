/*
 * Runs the kernel's deferred work on threads of its own: one dispatch thread fires due timers and
 * drains queued deferred calls, and two workers drain queued work items. Both loops sleep on the
 * dispatcher hub under the keys the queues expose, so the queues' change notices wake them.
 * start_deferred_threads_locked, called under the dispatcher lock, starts the dispatch thread
 * once, and starts the workers once, on the first call that finds threads mode.
 */
#include "platform/kernel/deferred_threads.h"

#include "platform/core/thread.h"
#include "platform/kernel/deferred_queues.h"
#include "platform/kernel/timer_queue.h"

namespace platform::kernel {
namespace {

void dispatch_loop(deferred_queues& q) {
  timer_queue& timers = timer_queue::instance();  // before any dispatcher lock: it registers with the clock
  for (;;) {
    bool virtual_time;
    {
      std::unique_lock lock(q.hub.mutex());
      // The snapshot of changes lets a new timer or queued call that arrives during the sleep end
      // it, so the earliest due time is read again.
      const uint64_t seen = q.changes;
      virtual_time = q.hub.time().mode() == clock_mode::virtual_time;
      // In virtual time this wait has no deadline and timers are not fired here; only a change
      // ends it.
      const int64_t due = virtual_time ? never : timers.earliest_due_locked();
      q.hub.wait_until(
          lock, due,
          [&] { return q.changes != seen || (q.mode == deferred_execution::threads && !q.calls.empty()); },
          q.dispatch_key());
      // Read again because the mode may have changed during the sleep; timers fire below with the
      // lock dropped.
      virtual_time = q.hub.time().mode() == clock_mode::virtual_time;
    }
    if (!virtual_time) timers.fire_due(q.hub.time().now());
    std::unique_lock lock(q.hub.mutex());
    // Calls are drained only in threads mode; in pump mode they stay queued.
    while (q.mode == deferred_execution::threads && q.run_next_call(lock)) {
    }
  }
}

void worker_loop(deferred_queues& q) {
  // Scaled time runs the work faster than a real-time thread should.
  if (q.hub.time().mode() == clock_mode::real) set_current_thread_real_time(kernel_worker_priority);
  std::unique_lock lock(q.hub.mutex());
  for (;;) {
    // The predicate also needs threads mode, so in pump mode a worker keeps sleeping even with
    // work queued.
    q.hub.wait_until(
        lock, never, [&] { return q.mode == deferred_execution::threads && !q.work.empty(); }, q.work_key());
    while (q.mode == deferred_execution::threads && q.run_next_work(lock)) {
    }
  }
}

struct deferred_threads {
  bool dispatch_started = false;
  bool workers_started = false;
  platform::thread dispatch;
  platform::thread workers[2];
};

}  // namespace

void start_deferred_threads_locked(deferred_queues& q) {
  // Made once and never freed; the started flags are read and set only under the dispatcher lock.
  static deferred_threads* threads = new deferred_threads();  // they run until the process ends
  if (!threads->dispatch_started) {
    threads->dispatch_started = true;
    threads->dispatch.start("kernel dispatch", [&q] { dispatch_loop(q); }, thread_priority::time_critical);
  }
  // A call in pump mode starts only the dispatch thread; a later call in threads mode starts the
  // workers.
  if (threads->workers_started || q.mode != deferred_execution::threads) return;
  threads->workers_started = true;
  for (auto& w : threads->workers)
    w.start("kernel worker", [&q] { worker_loop(q); }, thread_priority::above_normal);
}

}  // namespace platform::kernel
