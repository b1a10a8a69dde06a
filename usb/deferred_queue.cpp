#include "usb/deferred_queue.h"

#include "platform/core/clock.h"
#include "platform/kernel/checks.h"

namespace usb {

DeferredQueue::DeferredQueue(slot_callback run, slot_callback dropped) : run_(run), dropped_(dropped) {}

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
  // The item drops what it finds from now on; wait until it has ended.
  while (!item_.idle()) platform::the_clock().sleep_ms(2);
  // Entries put before the disable whose item never ran.
  for (;;) {
    TransferSlot* slot = nullptr;
    {
      platform::kernel::spin_lock_guard guard(lock_);
      if (read_ == write_) {
        item_queued_ = false;
        break;
      }
      slot = ring_[read_];
      read_ = (read_ + 1) % capacity;
    }
    dropped_(*slot);
  }
}

bool DeferredQueue::put(TransferSlot& slot) {
  bool queue_item = false;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    if (!enabled_ || (write_ + 1) % capacity == read_) return false;
    ring_[write_] = &slot;
    write_ = (write_ + 1) % capacity;
    if (!item_queued_) item_queued_ = queue_item = true;
  }
  // Only the put that set item_queued_ queues the item, and the item clears
  // the flag only on its way out, so the item is never already queued here.
  if (queue_item) item_.queue([this] { drain(); });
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
