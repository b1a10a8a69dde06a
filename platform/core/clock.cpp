/*
 * Keeps the process's system time in 100-ns ticks since 1601, as base_ plus the steady time
 * elapsed since real_base_. In real mode the elapsed time is added as is, in scaled mode it is
 * multiplied, and in virtual time it is ignored, so time moves only through advance. Every mode
 * switch rebases, folding elapsed time into base_, which keeps time continuous. Listeners are told
 * each change and asked their next due time, which advance steps through. mutex_ guards the time
 * state, listeners_mutex_ the list, and advance_mutex_ keeps advances apart; listeners are called
 * without mutex_ held.
 */
#include "platform/core/clock.h"

#include <algorithm>

#include "platform/core/blocking_check.h"
#include "platform/core/status.h"
#include "platform/core/wait_hub.h"

namespace platform {
namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t unix_epoch_in_system_time = 116444736000000000;

int64_t system_time_from_real() {
  const auto since_unix = std::chrono::system_clock::now().time_since_epoch();
  // Dividing nanoseconds by 100 gives ticks, truncating the rest.
  return unix_epoch_in_system_time + std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count() / 100;
}

int64_t to_ticks(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

}  // namespace

clock::clock() {
  real_base_ = std::chrono::steady_clock::now();
  base_ = system_time_from_real();
  // tick_ms counts from here, so it starts near 0 and, cast to 32 bits, wraps after 2^32 ms (about
  // 49.7 days).
  tick_origin_ = base_;
}

int64_t clock::now_locked(std::chrono::steady_clock::time_point real) const {
  switch (mode_) {
    case clock_mode::virtual_time:
      return base_;
    case clock_mode::scaled:
      // E.g. at scale 2.0, one real second (10,000,000 ticks) gives base_ + 20,000,000.
      return base_ + static_cast<int64_t>(static_cast<double>(to_ticks(real - real_base_)) * scale_);
    case clock_mode::real:
      break;
  }
  return base_ + to_ticks(real - real_base_);
}

int64_t clock::now() const {
  std::lock_guard lock(mutex_);
  return now_locked(std::chrono::steady_clock::now());
}

uint32_t clock::tick_ms() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>((now_locked(std::chrono::steady_clock::now()) - tick_origin_) / ticks_per_ms);
}

clock_mode clock::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

double clock::scale() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

void clock::rebase_locked(clock_mode mode, double factor) {
  const auto real = std::chrono::steady_clock::now();
  // Time is read under the old mode before the mode changes, so the switch causes no jump;
  // counting then restarts from this real moment.
  base_ = now_locked(real);
  real_base_ = real;
  mode_ = mode;
  scale_ = factor;
}

void clock::switch_mode(clock_mode mode, double factor) {
  int64_t now_value;
  {
    std::lock_guard lock(mutex_);
    // A zero or negative factor becomes 1.0, so scale_ is never 0 when real_wait_for divides by
    // it.
    rebase_locked(mode, factor > 0 ? factor : 1.0);
    now_value = base_;
  }
  // Listeners are told after mutex_ is released, so they may call now().
  notify_listeners(now_value);
}

void clock::use_real() { switch_mode(clock_mode::real, 1.0); }

void clock::use_virtual() { switch_mode(clock_mode::virtual_time, 1.0); }

void clock::use_scaled(double factor) { switch_mode(clock_mode::scaled, factor); }

void clock::advance(int64_t delta) {
  // Negative deltas are ignored, so virtual time never goes back.
  if (delta < 0) return;
  std::lock_guard advancing(advance_mutex_);
  int64_t target;
  {
    std::lock_guard lock(mutex_);
    // Real and scaled modes are not advanced, and no listener is told.
    if (mode_ != clock_mode::virtual_time) return;
    target = base_ + delta;
  }
  // Stop at each due time on the way, so timers fire in order and see the
  // time they were due at.
  for (;;) {
    int64_t next = never;
    {
      std::lock_guard lock(listeners_mutex_);
      // next becomes the earliest due time of any listener.
      for (clock_listener* l : listeners_) next = std::min(next, l->next_due());
    }
    int64_t current;
    {
      std::lock_guard lock(mutex_);
      if (next > target) break;
      // max keeps time from going back when a due time has already passed: at base_ 100 with a due
      // time of 50, listeners are told 100.
      base_ = std::max(base_, next);
      current = base_;
    }
    const int64_t before = next;
    notify_listeners(current);
    std::lock_guard lock(listeners_mutex_);
    int64_t after = never;
    for (clock_listener* l : listeners_) after = std::min(after, l->next_due());
    // If the earliest due time did not move past the time just told, a listener did not consume
    // its work; stepping stops there instead of looping, and time jumps to target.
    if (after <= before && after <= current) break;  // a listener that does not consume its due work
  }
  int64_t current;
  {
    std::lock_guard lock(mutex_);
    // Time lands on target and listeners are told once more, even when no listener was due.
    base_ = std::max(base_, target);
    current = base_;
  }
  notify_listeners(current);
}

void clock::notify_listeners(int64_t now_value) {
  std::lock_guard lock(listeners_mutex_);
  // A listener may add or remove listeners (itself included) while it is
  // told, or destroy one: a listener no longer in the list is not told, one
  // added is told next time. Other threads' removals wait for the lock.
  const auto snapshot = listeners_;
  for (clock_listener* l : snapshot)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->on_time_changed(now_value);
}

void clock::set_waiting_step(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  waiting_step_ = std::move(step);
  // The step runs only on the thread that installed it.
  waiting_step_thread_ = std::this_thread::get_id();
}

bool clock::step_instead_of_blocking() {
  // A wait inside the step sees stepping set and blocks instead of stepping again.
  thread_local bool stepping = false;  // a wait inside the step blocks
  std::function<void()> step;
  {
    std::lock_guard lock(mutex_);
    if (mode_ != clock_mode::virtual_time || !waiting_step_ || stepping ||
        waiting_step_thread_ != std::this_thread::get_id())
      return false;
    step = waiting_step_;
  }
  stepping = true;
  // Runs without mutex_, so the step may use the clock.
  step();
  stepping = false;
  return true;
}

void clock::sleep(int64_t duration) {
  if (duration <= 0) {
    // A zero or negative duration still checks that the thread may block, then returns at once.
    check_can_block("sleeping");
    return;
  }
  sleep_until(deadline_after(duration));
}

void clock::sleep_until(int64_t deadline) {
  check_can_block("sleeping");
  // In virtual time, with a step installed by this thread, the thread steps until time reaches the
  // deadline; otherwise it goes on to the real wait.
  while (now() < deadline)
    if (!step_instead_of_blocking()) break;
  wait_hub& hub = core_hub();
  std::unique_lock lock(hub.mutex());
  // The predicate never holds, so only the deadline ends this wait.
  hub.wait_until(lock, deadline, [] { return false; });
}

int64_t clock::deadline_after_ms(uint32_t ms) const {
  // infinite_ms means no deadline.
  if (ms == infinite_ms) return never;
  return deadline_after(int64_t{ms} * ticks_per_ms);
}

int64_t clock::deadline_after(int64_t duration) const {
  if (duration == never) return never;
  // A negative duration yields now.
  return now() + std::max<int64_t>(duration, 0);
}

std::chrono::nanoseconds clock::real_wait_for(int64_t deadline, std::chrono::nanoseconds max_slice) const {
  std::lock_guard lock(mutex_);
  // In virtual time no real wait reaches the deadline, so the caller waits a slice and checks
  // again.
  if (mode_ == clock_mode::virtual_time || deadline == never) return max_slice;
  const int64_t left = deadline - now_locked(std::chrono::steady_clock::now());
  if (left <= 0) return std::chrono::nanoseconds(0);
  // E.g. 5,000 ticks left at scale 2.0 give 250,000 ns of real time; the +1 below keeps the wake
  // from coming early.
  const double real_ns = static_cast<double>(left) * 100.0 / scale_;
  if (real_ns >= static_cast<double>(max_slice.count())) return max_slice;
  return std::chrono::nanoseconds(static_cast<int64_t>(real_ns) + 1);
}

std::optional<std::chrono::steady_clock::time_point> clock::real_time_at(int64_t clock_time) const {
  std::lock_guard lock(mutex_);
  // Only in real mode does a clock time map to one steady-clock point.
  if (mode_ != clock_mode::real || clock_time == never) return std::nullopt;
  // E.g. base_ + 10 ticks maps to real_base_ + 1,000 ns.
  return real_base_ + std::chrono::nanoseconds((clock_time - base_) * 100);
}

void clock::add_listener(clock_listener* listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(listener);
}

void clock::remove_listener(clock_listener* listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

clock& the_clock() {
  // Never deleted, so threads still running at process exit can use it.
  static clock* instance = new clock();  // used by threads until the process ends
  return *instance;
}

}  // namespace platform
