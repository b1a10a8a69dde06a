#include "usb/deferred_queue.h"

#include "platform/kernel/checks.h"

namespace usb {

// The callbacks take spin locks and submit without waiting: the thread that
// completed the transfers may process them itself.
DeferredQueue::DeferredQueue(slot_callback run, slot_callback dropped) : run_(run), dropped_(dropped) {
  item_.let_queuing_thread_run();
}

DeferredQueue::~DeferredQueue() {
  disable();
  stamp_ = 0;
}

void DeferredQueue::enable() {
  platform::kernel::spin_lock_guard guard(lock_);
  enabled_ = true;
}

bool DeferredQueue::enabled() const {
  platform::kernel::spin_lock_guard guard(lock_);
  return enabled_;
}

void DeferredQueue::disable() {
  platform::kernel::assert_can_block("disabling the deferred queue");
  {
    platform::kernel::spin_lock_guard guard(lock_);
    enabled_ = false;
  }
  // The item drops what it finds from now on and empties the ring before
  // it sets the event; nothing is put any more.
  platform::kernel::wait_one_stepping(idle_, platform::kernel::wait_forever);
}

bool DeferredQueue::put(TransferSlot& slot) {
  platform::kernel::spin_lock_guard guard(lock_);
  if (!enabled_ || (write_ + 1) % capacity == read_) return false;
  ring_[write_] = &slot;
  write_ = (write_ + 1) % capacity;
  // Queued under the lock, so a disable that follows waits for the item.
  // The item clears item_queued_ only on its way out, so it is never
  // already queued here.
  if (!item_queued_) {
    item_queued_ = true;
    idle_.reset();
    item_.queue([this] { drain(); });
  }
  return true;
}

void DeferredQueue::drain() {
  for (;;) {
    TransferSlot* slot = nullptr;
    bool run = false;
    {
      platform::kernel::spin_lock_guard guard(lock_);
      if (read_ == write_) {
        item_queued_ = false;
        idle_.set();
        return;
      }
      slot = ring_[read_];
      read_ = (read_ + 1) % capacity;
      run = enabled_;
    }
    (run ? run_ : dropped_)(*slot);
  }
}

}  // namespace usb
