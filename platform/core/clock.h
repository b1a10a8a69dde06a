#pragma once
// The one clock of the driver side. Every sleep, wait, time-out and time
// stamp goes through it, so tests can run the whole side in virtual time
// (advanced by the test) or in scaled time (real time run faster).
// Times are in 100-nanosecond units.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/pi_mutex.h"

namespace platform {

inline constexpr int64_t ticks_per_ms = 10000;
inline constexpr int64_t ticks_per_second = 10000000;
inline constexpr int64_t never = INT64_MAX;

enum class clock_mode { real, virtual_time, scaled };

// Told whenever clock time moves by an advance or a mode change; may name
// the next clock time at which it has work due (timers), so that an advance
// stops there first.
class clock_listener {
 public:
  virtual ~clock_listener() = default;
  virtual int64_t next_due() { return never; }
  virtual void on_time_changed(int64_t now) = 0;
};

class clock {
 public:
  clock();
  clock(const clock&) = delete;
  clock& operator=(const clock&) = delete;

  // System time: 100-ns units since 1601-01-01.
  int64_t now() const;
  // Milliseconds since the clock started, wrapping at 32 bits.
  uint32_t tick_ms() const;
  clock_mode mode() const;
  double scale() const;

  void use_real();
  // Virtual time stands still until advance(); it continues from now().
  void use_virtual();
  // Real time run `factor` times faster, continuing from now().
  void use_scaled(double factor);

  // Virtual time only: moves time forward, stopping at every listener's due
  // time on the way so timers fire in order. Ignored in other modes.
  void advance(int64_t delta);
  void advance_ms(uint32_t ms) { advance(int64_t{ms} * ticks_per_ms); }

  // Blocks the caller until the clock has moved on by the duration; a
  // blocking call, so it asserts that the caller is not at dispatch level.
  void sleep(int64_t duration);
  void sleep_ms(uint32_t ms) { sleep(int64_t{ms} * ticks_per_ms); }
  // The same up to a clock time (at once when it has passed).
  void sleep_until(int64_t deadline);

  // The clock time at which a time-out of ms ends (never for infinite_ms).
  int64_t deadline_after_ms(uint32_t ms) const;
  int64_t deadline_after(int64_t duration) const;

  // How long a blocked thread should sleep in real time before it looks at
  // the clock again: up to the deadline, at most max_slice. In virtual time
  // the listeners wake waiters, so the slice is only a safety net.
  std::chrono::nanoseconds real_wait_for(int64_t deadline, std::chrono::nanoseconds max_slice) const;
  // Real time only: the steady (CLOCK_MONOTONIC) time at which the clock
  // reads `clock_time`, for sleeps to absolute deadlines; nothing in the
  // other modes, whose time the clock alone knows.
  std::optional<std::chrono::steady_clock::time_point> real_time_at(int64_t clock_time) const;

  // A single-threaded test's stand-in for time passing while its thread
  // waits in virtual time (typically: advance 1 ms and pump the kernel's
  // deferred work). User-side waits of the installing thread (sleeps,
  // object waits, the kernel streaming client's frame wait) run it instead
  // of blocking; other threads block as before. An empty step removes it.
  void set_waiting_step(std::function<void()> step);
  // Runs the step and answers true when the calling thread's wait should
  // look again instead of blocking (virtual time, its thread, not nested).
  bool step_instead_of_blocking();

  void add_listener(clock_listener* listener);
  // Once it returns, the listener is not told again, even during an advance
  // in progress (another thread's notification is waited for), so its owner
  // may destroy it.
  void remove_listener(clock_listener* listener);

 private:
  int64_t now_locked(std::chrono::steady_clock::time_point real) const;
  void rebase_locked(clock_mode mode, double factor);
  void switch_mode(clock_mode mode, double factor);
  void notify_listeners(int64_t now);

  // Every thread reads the time, real-time ones too.
  mutable pi_mutex mutex_;
  clock_mode mode_ = clock_mode::real;
  double scale_ = 1.0;
  int64_t base_ = 0;  // clock time at real_base_
  std::chrono::steady_clock::time_point real_base_;
  int64_t tick_origin_ = 0;

  std::function<void()> waiting_step_;  // under mutex_
  std::thread::id waiting_step_thread_;  // under mutex_

  std::mutex advance_mutex_;  // one advance at a time
  std::recursive_mutex listeners_mutex_;
  std::vector<clock_listener*> listeners_;
};

// The process's clock.
clock& the_clock();

}  // namespace platform
