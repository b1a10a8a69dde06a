#pragma once
// A work item runs its routine once per queueing at passive level, on a
// kernel worker thread or in the test's pump. Its state lives under the
// dispatcher lock.
//
// Lifetime: destroying it takes it off the queue and waits for a run in
// progress on another thread; its routine may destroy it, since a run
// holds the routine, not the item.

#include <cstdint>
#include <functional>

#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

class work_item {
 public:
  work_item() = default;
  ~work_item();
  work_item(const work_item&) = delete;
  work_item& operator=(const work_item&) = delete;

  // Lets a thread that queues it inside a queuing_thread_work scope run it
  // itself at the scope's end instead of waking a worker: only for a
  // routine that never waits. Before the first queueing.
  void let_queuing_thread_run() { queuing_thread_may_run_ = true; }

  // False when it is queued and has not started yet.
  bool queue(std::function<void()> routine);
  // Neither queued nor running.
  bool idle() const;
  // wait_signalled_0 once it is neither queued nor running, or
  // wait_timeout.
  uint32_t wait_idle(int64_t timeout = wait_forever);

 private:
  friend class deferred_queues;
  std::function<void()> routine_;
  bool queued_ = false;
  bool queuing_thread_may_run_ = false;
};

}  // namespace platform::kernel
