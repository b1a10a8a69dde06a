/*
 * Implements the kernel mutex as a dispatcher object: owner_ and recursion_ live under the
 * dispatcher lock, ready admits a free mutex or its owner, and take records the owner and counts
 * one more hold.
 */
#include "platform/kernel/kernel_mutex.h"

#include "platform/core/thread.h"

namespace platform::kernel {

kernel_mutex::kernel_mutex(lock_class order) : order_(order) {}

uint32_t kernel_mutex::acquire(int64_t timeout) {
  assert_can_block("acquiring a kernel mutex");
  const bool again = held_by_me();
  // Only the outermost hold is noted with the lock-order check, before the wait; a wait that times
  // out withdraws the note.
  if (!again) note_lock_acquired(order_, this);
  const uint32_t result = wait_one(*this, timeout);
  if (result != wait_signalled_0 && !again) note_lock_released(order_, this);
  return result;
}

void kernel_mutex::release() {
  const uint32_t me = current_thread_id();
  wait_hub& hub = dispatcher_hub();
  {
    std::lock_guard lock(hub.mutex());
    if (owner_ != me || recursion_ == 0) {
      report_violation(violation_kind::lock_not_owned, "kernel mutex released by a thread that does not hold it");
      return;
    }
    // Inner releases only count down; the last one sets owner_ to 0 so the first waiter is ready,
    // and its take makes recursion_ 1.
    if (--recursion_ > 0) return;
    owner_ = 0;
    satisfy_waiters_locked();
  }
  note_lock_released(order_, this);
}

bool kernel_mutex::held_by_me() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return recursion_ > 0 && owner_ == current_thread_id();
}

bool kernel_mutex::ready(uint32_t thread) const { return recursion_ == 0 || owner_ == thread; }

void kernel_mutex::take(uint32_t thread) {
  owner_ = thread;
  ++recursion_;
}

}  // namespace platform::kernel
