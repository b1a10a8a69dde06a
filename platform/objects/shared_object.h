#pragma once
// One reference to a mutex, event or semaphore in the machine's shared
// table. A handle of a process names one; the kernel side may hold one too
// (an event it sets for a client), which keeps the object alive on its own.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/core/handle_table.h"
#include "platform/objects/arena.h"

namespace platform::objects {

class shared_object : public handle_object {
 public:
  // Takes over one reference already counted for (pid, process).
  shared_object(std::shared_ptr<arena> a, uint32_t index, uint32_t serial, int32_t pid, uint32_t process);
  ~shared_object() override;

  object_kind kind() const { return kind_; }
  // Which slot of the machine's table it is, and which object in that slot.
  uint32_t index() const { return index_; }
  uint32_t serial() const { return serial_; }

  uint32_t set_event();
  uint32_t reset_event();
  uint32_t release_mutex();
  uint32_t release_semaphore(int32_t count, int32_t* previous);
  bool mutex_held_by_this_thread();
  uint32_t event_generation(uint32_t& out);
  // Without the table's lock: takes the event when it is set (a manual-reset
  // one stays set); false when it is not set or not an event. A wait's
  // first look, so that taking a half already signalled costs no lock.
  bool take_set_event();
  // Without the table's lock and without taking it: whether the event is
  // set now (false for anything else).
  bool event_is_set();
  // Threads waiting on it now, in all processes (lets tests know a waiter is in place).
  uint32_t waiters();

  // Waits until one of objects is signalled (and takes it: a mutex becomes
  // the caller's, an auto-reset event resets, a semaphore counts down) or
  // the clock passes deadline. Answers wait_signalled_0 + index,
  // wait_abandoned_0 + index, wait_timeout or wait_failed. All objects must
  // live in one arena; at most 64. With generations (one per object), a
  // manual-reset event counts from its entry instead of from the start of
  // the wait, and a signalled event's entry is brought up to date.
  static uint32_t wait_any(std::span<shared_object* const> objects, int64_t deadline,
                           std::span<uint32_t> generations = {});

 private:
  object_record* record_locked();  // null when the slot no longer holds this object

  std::shared_ptr<arena> arena_;
  uint32_t index_;
  uint32_t serial_;
  int32_t pid_;
  uint32_t process_;
  object_kind kind_;
};

}  // namespace platform::objects
