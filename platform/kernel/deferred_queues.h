#pragma once
// The queues of deferred calls and work items, the execution mode and the
// runs in progress, all under the dispatcher lock. Internal to the kernel
// layer: deferred_call, work_item, the timer queue, the kernel's threads and
// pump() use it.
//
// A call or item taken off its queue is marked running under the same lock
// hold, and a run reads nothing of it once the lock drops, so removing or
// destroying it meanwhile is safe: they wait for runs on other threads, and
// a run on the destroying thread (a routine freeing its own object) is
// simply forgotten.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/kernel/deferred.h"

namespace platform::kernel {

class deferred_queues {
 public:
  static deferred_queues& instance();

  wait_hub& hub;
  deferred_execution mode = deferred_execution::threads;
  std::deque<deferred_call*> calls;
  // A vector keeps its room, so queuing work allocates nothing once it has
  // grown (a streaming device queues its work item every millisecond).
  std::vector<work_item*> work;
  uint64_t changes = 0;  // counts new timers and queued work

  // Under the lock: new timers or queued calls (wakes the dispatch thread),
  // queued work (wakes a worker), or a new mode (wakes both); each starts
  // the threads on first use.
  void changed_locked();
  void work_queued_locked();
  void mode_changed_locked();

  // What the kernel's threads and the waits for runs wait under.
  const void* dispatch_key() const { return &calls; }
  const void* work_key() const { return &work; }
  const void* runs_key() const { return &runs_; }

  // Each runs the next queued one with the lock dropped meanwhile; false
  // when that queue is empty.
  bool run_next_call(std::unique_lock<pi_mutex>& lock);
  bool run_next_work(std::unique_lock<pi_mutex>& lock);
  // Runs a queued work item now, on this thread, taking it off the queue.
  void run_queued_work(std::unique_lock<pi_mutex>& lock, work_item* item);
  // Runs a call that is due now (a timer fired), in place of a queued run.
  void run_call_now(std::unique_lock<pi_mutex>& lock, deferred_call* call);

  bool running_locked(const void* object) const;
  // Waits until no other thread runs object. A run of it on this thread is
  // forgotten when forget_own is set (the object is being destroyed).
  void wait_runs_locked(std::unique_lock<pi_mutex>& lock, const void* object, bool forget_own);

 private:
  deferred_queues();

  struct run_record {
    const void* object;  // null once the object was destroyed by its own run
    uint32_t thread;
  };
  void run_call(std::unique_lock<pi_mutex>& lock, deferred_call* call);
  void run_work(std::unique_lock<pi_mutex>& lock, work_item* item);
  bool running_elsewhere_locked(const void* object, uint32_t me) const;

  std::vector<run_record*> runs_;  // records live on the running threads' stacks
};

}  // namespace platform::kernel
