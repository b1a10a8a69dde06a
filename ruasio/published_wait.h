#pragma once
// A timed wait on one object, or a sleep, that publishes while it lasts
// the clock time at which it ends by itself. The buffer-switch thread's waits go
// through it, so that a test stepping virtual time can tell that thread
// is idle until then, and never moves the clock while it is still busy.
//
// Threads: one thread waits; any thread reads.

#include <atomic>
#include <cstdint>

#include "platform/core/clock.h"
#include "platform/objects/objects.h"

class published_wait {
 public:
  std::uint32_t wait(platform::handle object, std::uint32_t ms) {
    object_.store(object, std::memory_order_relaxed);
    until_.store(platform::the_clock().deadline_after_ms(ms), std::memory_order_release);
    const std::uint32_t code = platform::objects::wait_one(object, ms);
    until_.store(0, std::memory_order_release);
    return code;
  }
  // A sleep up to a clock time, published the same way (object 0).
  void sleep_until(std::int64_t deadline) {
    object_.store(0, std::memory_order_relaxed);
    until_.store(deadline, std::memory_order_release);
    platform::the_clock().sleep_until(deadline);
    until_.store(0, std::memory_order_release);
  }
  void sleep(std::uint32_t ms) { sleep_until(platform::the_clock().deadline_after_ms(ms)); }
  // The end of the wait or sleep in progress (0: none), and its object.
  std::int64_t until() const { return until_.load(std::memory_order_acquire); }
  platform::handle object() const { return object_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> until_{0};
  std::atomic<platform::handle> object_{0};
};
