#pragma once
// A lock and condition that in-process waiters share, tied to the clock: a
// waiter blocks until its condition holds or the clock passes its deadline,
// and moving virtual time wakes every waiter to look again.

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/core/clock.h"

namespace platform {

class wait_hub : public clock_listener {
 public:
  explicit wait_hub(clock& c = the_clock());
  ~wait_hub() override;
  wait_hub(const wait_hub&) = delete;
  wait_hub& operator=(const wait_hub&) = delete;

  std::mutex& mutex() { return mutex_; }
  clock& time() { return clock_; }

  // Caller holds lock on mutex(). Returns ready() at the end: false means
  // the deadline passed first.
  template <class Ready>
  bool wait_until(std::unique_lock<std::mutex>& lock, int64_t deadline, Ready ready) {
    using namespace std::chrono_literals;
    bool result = true;
    ++waiters_;
    while (!ready()) {
      if (deadline != never && clock_.now() >= deadline) {
        result = false;
        break;
      }
      changed_.wait_for(lock, clock_.real_wait_for(deadline, 100ms));
    }
    --waiters_;
    return result;
  }

  // Threads inside wait_until now (lets tests know a waiter is in place).
  size_t waiters() {
    std::lock_guard lock(mutex_);
    return waiters_;
  }

  // Wakes every waiter; call after changing state under mutex().
  void notify_all() { changed_.notify_all(); }

  void on_time_changed(int64_t now) override;

 private:
  clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t waiters_ = 0;
};

// The hub of the core's own waits (sleeps, thread ends).
wait_hub& core_hub();

}  // namespace platform
