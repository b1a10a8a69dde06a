/*
 * Implements kernel events on the dispatcher lock: set marks the event signalled and satisfies the
 * blocked waits at once, and take lets a synchronization event clear itself for the one waiter it
 * releases.
 */
#include "platform/kernel/kernel_event.h"

namespace platform::kernel {

kernel_event::kernel_event(event_type type, bool initially_set) : type_(type), signalled_(initially_set) {}

int32_t kernel_event::set() {
  wait_hub& hub = dispatcher_hub();
  std::lock_guard lock(hub.mutex());
  const bool previous = signalled_;
  signalled_ = true;
  // Once take clears a synchronization event, ready fails, so only its oldest waiter is released.
  satisfy_waiters_locked();
  return previous ? 1 : 0;
}

int32_t kernel_event::reset() {
  std::lock_guard lock(dispatcher_hub().mutex());
  const bool previous = signalled_;
  signalled_ = false;
  return previous ? 1 : 0;
}

bool kernel_event::read_state() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return signalled_;
}

bool kernel_event::ready(uint32_t) const { return signalled_; }

void kernel_event::take(uint32_t) {
  if (type_ == event_type::synchronization) signalled_ = false;
}

}  // namespace platform::kernel
