#include "platform/kernel/spin_lock.h"

#include "platform/core/thread.h"

namespace platform::kernel {

void spin_lock::acquire() {
  const uint32_t me = current_thread_id();
  if (owner_.load() == me) {
    // Taking a held spin lock again never returns on the real system.
    report_violation(violation_kind::lock_recursion, "spin lock taken again by its holder");
    return;
  }
  note_lock_acquired(order_, this);
  raise_to_dispatch_level();
  mutex_.lock();
  owner_ = me;
}

void spin_lock::release() {
  if (owner_.load() != current_thread_id()) {
    report_violation(violation_kind::lock_not_owned, "spin lock released by a thread that does not hold it");
    return;
  }
  // Once unlocked, the lock may be freed by the thread that takes it next
  // (an engine torn down after its last transfer): nothing of it is read after.
  const lock_class order = order_;
  owner_ = 0;
  mutex_.unlock();
  lower_from_dispatch_level();
  note_lock_released(order, this);
}

bool spin_lock::held_by_me() const { return owner_.load() == current_thread_id(); }

}  // namespace platform::kernel
