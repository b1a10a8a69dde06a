#pragma once
// Waitable kernel objects and the waits on them. One dispatcher lock (the
// kernel's wait hub) guards every object's state, so a wait on several
// objects sees them at one moment. As a kernel's dispatcher does, each
// object keeps the list of the waits blocked on it, and the thread that
// signals it satisfies those waits there (taking the object for them: a
// synchronization event releases one waiter and resets, a mutex goes to its
// first waiter) and wakes only their threads. Waits run on the driver
// clock. Time-outs are relative, in 100-ns units; wait_forever has none. A
// wait until a deadline takes clock time itself (never: none), for a caller
// that must know exactly when its wait ends.

#include <cstdint>
#include <span>

#include "platform/core/status.h"
#include "platform/core/wait_hub.h"

namespace platform::kernel {

inline constexpr int64_t wait_forever = -1;

struct wait_entry;

class dispatcher_object {
 public:
  dispatcher_object() = default;
  virtual ~dispatcher_object() = default;
  dispatcher_object(const dispatcher_object&) = delete;
  dispatcher_object& operator=(const dispatcher_object&) = delete;
  // Threads blocked on this object now (lets tests know a waiter is in place).
  uint32_t waiters() const;

 protected:
  friend uint32_t wait_any_until(std::span<dispatcher_object* const> objects, int64_t deadline);
  friend struct wait_list;
  // Under the dispatcher lock: whether a wait of thread would be satisfied
  // now, and taking the object for that thread.
  virtual bool ready(uint32_t thread) const = 0;
  virtual void take(uint32_t thread) = 0;
  // Under the dispatcher lock, after the object became signalled: satisfies
  // the waits blocked on it, oldest first, while it stays ready for them.
  void satisfy_waiters_locked();

 private:
  wait_entry* first_ = nullptr;  // the waits blocked on it, oldest first
  wait_entry* last_ = nullptr;
  uint32_t waiters_ = 0;
};

// The kernel's dispatcher lock and the waits of its threads.
wait_hub& dispatcher_hub();

// Waits until one object is signalled (taking it: a synchronization event
// resets, a mutex becomes the caller's) or the time-out passes. Answers
// wait_signalled_0 + index or wait_timeout. A wait that may block asserts
// that the thread is not at dispatch level; a zero time-out only polls.
// Objects already signalled when the wait begins: the lowest index wins.
uint32_t wait_any(std::span<dispatcher_object* const> objects, int64_t timeout);
uint32_t wait_one(dispatcher_object& object, int64_t timeout);
uint32_t wait_any_until(std::span<dispatcher_object* const> objects, int64_t deadline);
uint32_t wait_one_until(dispatcher_object& object, int64_t deadline);
// wait_one, except that the thread that installed the clock's waiting step
// runs that step instead of blocking in virtual time, as its sleeps do: a
// wait for work that the step itself runs (a single-threaded test's pump).
uint32_t wait_one_stepping(dispatcher_object& object, int64_t timeout);

inline int64_t milliseconds(int64_t ms) { return ms * 10000; }

}  // namespace platform::kernel
