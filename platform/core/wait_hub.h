#pragma once
// A lock that in-process waiters share, tied to the clock: a waiter blocks
// until its condition holds or the clock passes its deadline. Each blocked
// thread sleeps on a futex word of its own, so a change wakes only the
// threads that wait for it: those of its key (notify), one of them
// (notify_one), or a waiter its owner holds (wake). Moving virtual time and
// notify_all wake every waiter to look again. Waking never blocks the
// waker (a real-time thread must not wait for the threads it wakes to run,
// as a condition variable's broadcast may), and a waiter is woken at most
// once until it has looked again. Every wake is made under mutex().

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/pi_mutex.h"

namespace platform {

class wait_hub : public clock_listener {
 public:
  // One blocked thread, on its stack while it waits.
  struct waiter {
    explicit waiter(const void* k = nullptr) : key(k) {}
    waiter(const waiter&) = delete;
    waiter& operator=(const waiter&) = delete;
    const void* key;
    std::atomic<uint32_t> woken{0};  // set by a wake, cleared when it looks again
    waiter* prev = nullptr;
    waiter* next = nullptr;
  };

  explicit wait_hub(clock& c = the_clock());
  ~wait_hub() override;
  wait_hub(const wait_hub&) = delete;
  wait_hub& operator=(const wait_hub&) = delete;

  // Priority-inheriting: real-time threads take it beside ordinary ones.
  pi_mutex& mutex() { return mutex_; }
  clock& time() { return clock_; }

  // Caller holds lock on mutex(). Returns ready() at the end: false means
  // the deadline passed first. A waiter without a key wakes only on
  // notify_all and time changes.
  template <class Ready>
  bool wait_until(std::unique_lock<pi_mutex>& lock, int64_t deadline, Ready ready, const void* key = nullptr) {
    waiter me(key);
    return wait_until(lock, deadline, ready, me);
  }
  template <class Ready>
  bool wait_until(std::unique_lock<pi_mutex>& lock, int64_t deadline, Ready ready, waiter& me) {
    using namespace std::chrono_literals;
    bool result = true;
    link(me);
    while (!ready()) {
      if (deadline != never && clock_.now() >= deadline) {
        result = false;
        break;
      }
      // Every change a waiter looks for wakes it, so one without a time
      // limit sleeps until woken.
      const std::chrono::nanoseconds slice = deadline == never ? no_time_limit : clock_.real_wait_for(deadline, 100ms);
      lock.unlock();
      sleep_until_woken(me, slice);
      lock.lock();
      me.woken.store(0, std::memory_order_relaxed);
    }
    unlink(me);
    return result;
  }

  // Threads inside wait_until now (lets tests know a waiter is in place).
  size_t waiters() {
    std::lock_guard lock(mutex_);
    return waiters_;
  }

  // Under mutex(), after changing the state the waiters look at.
  void notify(const void* key);
  // Wakes a waiter of key that is not woken yet (the first, else none new).
  void notify_one(const void* key);
  void notify_all();
  static void wake(waiter& w);

  void on_time_changed(int64_t now) override;

 private:
  // Without the lock: returns when woken, after the slice (never for
  // no_time_limit), or spuriously.
  static constexpr std::chrono::nanoseconds no_time_limit = std::chrono::nanoseconds::max();
  static void sleep_until_woken(waiter& w, std::chrono::nanoseconds slice);
  void link(waiter& w);
  void unlink(waiter& w);

  clock& clock_;
  pi_mutex mutex_;
  waiter* first_ = nullptr;  // under mutex_
  waiter* last_ = nullptr;
  size_t waiters_ = 0;
};

// The hub of the core's own waits (sleeps, thread ends).
wait_hub& core_hub();

}  // namespace platform
