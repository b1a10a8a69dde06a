#pragma once
// The device's queue of completed transfers: completion routines put their
// slot here at dispatch level and return; one work item, made with the
// queue, takes the entries one by one at passive level and hands each to
// the run callback (the engine's transfer processing). The item is queued
// again only when it is not queued already, so completions never allocate.
//
// Threads and locks: put() at dispatch level from any thread; the queue's
// spin lock (queue rank) guards the ring, the work item's queueing and the
// idle event, and is never held while a callback runs. The work item runs
// on a kernel worker, or in the test's pump. disable() blocks until the
// work item has ended.

#include <array>
#include <cstdint>

#include "platform/kernel/kernel_event.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/work_item.h"

namespace usb {

struct TransferSlot;

inline constexpr std::uint32_t deferred_queue_stamp = 0x11BBCCDE;

class DeferredQueue {
 public:
  static constexpr std::uint32_t capacity = 128;
  using slot_callback = void (*)(TransferSlot& slot);

  // run: a queued slot's processing; dropped: a slot the queue gave up
  // (put while disabled or full, or left waiting when it was disabled).
  DeferredQueue(slot_callback run, slot_callback dropped);
  ~DeferredQueue();
  DeferredQueue(const DeferredQueue&) = delete;
  DeferredQueue& operator=(const DeferredQueue&) = delete;

  std::uint32_t stamp() const { return stamp_; }

  void enable();
  // Stops taking entries, drops those waiting and waits for the idle event
  // that the work item sets when it ends. Passive level.
  void disable();
  bool enabled() const;

  // Queues the slot; false when it was not taken (full or disabled), and
  // the caller still owns it. Any level.
  bool put(TransferSlot& slot);

 private:
  void drain();

  std::uint32_t stamp_ = deferred_queue_stamp;
  slot_callback run_;
  slot_callback dropped_;
  mutable platform::kernel::spin_lock lock_{platform::kernel::lock_class::queue_lock};
  std::array<TransferSlot*, capacity> ring_{};
  std::uint32_t read_ = 0;   // under lock_
  std::uint32_t write_ = 0;  // under lock_
  bool enabled_ = false;     // under lock_
  bool item_queued_ = false; // under lock_: the work item is queued or draining
  // Set while the work item is neither queued nor draining; changed under lock_.
  platform::kernel::kernel_event idle_{platform::kernel::event_type::notification, true};
  platform::kernel::work_item item_;
};

}  // namespace usb
