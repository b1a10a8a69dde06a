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
    while (!ready()) {
      if (deadline != never && clock_.now() >= deadline) return false;
      changed_.wait_for(lock, clock_.real_wait_for(deadline, 100ms));
    }
    return true;
  }

  // Wakes every waiter; call after changing state under mutex().
  void notify_all() { changed_.notify_all(); }

  void on_time_changed(int64_t now) override;

 private:
  clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The hub of the core's own waits (sleeps, thread ends).
wait_hub& core_hub();

}  // namespace platform
