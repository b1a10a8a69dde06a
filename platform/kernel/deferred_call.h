#pragma once
// A deferred call: a routine queued to run once at dispatch level, on the
// kernel's dispatch thread or in the test's pump; timers queue one when
// they fire. Its state lives under the dispatcher lock.
//
// Lifetime: remove() only takes a queued call off its queue and never
// waits, so it is safe under any lock, including one the routine takes; a
// caller that must know the routine has finished keeps its own rundown.
// Destroying the call waits for a run in progress on another thread (its
// routine may destroy its own call).

#include <functional>
#include <memory>

namespace platform::kernel {

class deferred_call {
 public:
  explicit deferred_call(std::function<void()> routine);
  // Leaves the queue and waits for a run on another thread.
  ~deferred_call();
  deferred_call(const deferred_call&) = delete;
  deferred_call& operator=(const deferred_call&) = delete;

  // False when it is already queued.
  bool queue();
  // True when it was queued and is taken out; false when it was not queued
  // (a run may be in progress meanwhile). Never blocks.
  bool remove();

 private:
  friend class deferred_queues;
  friend class timer_queue;
  // Shared with a run in progress, which may outlive the call.
  std::shared_ptr<const std::function<void()>> routine_;
  bool queued_ = false;
};

}  // namespace platform::kernel
