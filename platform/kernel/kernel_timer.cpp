/*
 * Gives the kernel timer its entry points: each takes the dispatcher lock and leaves setting,
 * replacing and cancelling to the timer queue, which reads and writes the timer's private state.
 */
#include "platform/kernel/kernel_timer.h"

#include <algorithm>

#include "platform/kernel/timer_queue.h"

namespace platform::kernel {

// Takes the timer out of the queue before its storage goes.
kernel_timer::~kernel_timer() { cancel(); }

bool kernel_timer::set(int64_t due_in, uint32_t period_ms, deferred_call* call) {
  // A negative due_in is clamped to 0: with now at 1000 and due_in -5, the due time is 1000.
  return set_at(the_clock().now() + std::max<int64_t>(due_in, 0), period_ms, call);
}

bool kernel_timer::set_at(int64_t due_time, uint32_t period_ms, deferred_call* call) {
  timer_queue& timers = timer_queue::instance();
  std::lock_guard lock(dispatcher_hub().mutex());
  bool was_set = false;
  timers.set_locked(this, due_time, period_ms, call, was_set);
  return was_set;
}

bool kernel_timer::cancel() {
  timer_queue& timers = timer_queue::instance();
  std::lock_guard lock(dispatcher_hub().mutex());
  return timers.cancel_locked(this);
}

bool kernel_timer::read_state() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return signalled_;
}

// take does nothing, so a signalled timer releases every waiter.
bool kernel_timer::ready(uint32_t) const { return signalled_; }

}  // namespace platform::kernel
