/*
 * Runs one message loop per process for posted messages and window timers. Posts go into a locked
 * queue, and timers are kept in clock ticks keyed by window and id. Both are delivered in dispatch
 * on the message thread, which a JUCE async call, a JUCE timer or dispatch_pending triggers. The
 * process clock is consulted through its listener hooks. The mutex is released before any handler
 * runs, so handlers may post, start or stop timers.
 */
#include "platform/ui/message_loop.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

struct posted {
  hwnd to = 0;
  message m;
};

// period and due are in clock ticks; due is the next time the timer fires.
struct timer_entry {
  int64_t period = 0;
  int64_t due = 0;
};

using timer_key = std::pair<hwnd, std::uint32_t>;

// One per process, never destroyed: the clock keeps it as a listener and
// asynchronous calls may still be queued for it at exit.
class loop final : public platform::clock_listener, private juce::Timer {
 public:
  loop() { platform::the_clock().add_listener(this); }

  bool post(hwnd to, const message& m) {
    // Posting to a handle with no live window fails at once and queues nothing.
    if (from_handle(to) == nullptr) return false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({to, m});
    }
    // wake runs after the lock is released because it takes the lock itself.
    wake();
    return true;
  }

  void start(hwnd window, std::uint32_t id, std::uint32_t period_ms) {
    // A zero period is treated as 1 ms; restarting an existing window and id pair replaces its
    // entry and its due time.
    const auto period = std::max<int64_t>(1, int64_t{period_ms}) * platform::ticks_per_ms;
    const auto now = platform::the_clock().now();  // never under mutex_: the clock calls in with its locks held
    {
      std::lock_guard lock(mutex_);
      timers_[{window, id}] = {period, now + period};
    }
    rearm();
  }

  void stop(hwnd window, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    timers_.erase({window, id});
  }

  void stop_all(hwnd window) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [window](const auto& entry) { return entry.first.first == window; });
  }

  int dispatch() {
    std::deque<posted> messages;
    {
      std::lock_guard lock(mutex_);
      // Cleared before the queue is taken, so a post made by a handler below schedules another
      // dispatch.
      wake_pending_ = false;
      // Messages posted during delivery land in the emptied queue and wait for the next dispatch.
      messages.swap(queue_);
    }
    int delivered = 0;
    for (const auto& p : messages) {
      // A window destroyed since posting is skipped and not counted.
      if (auto* w = from_handle(p.to)) {
        w->send(p.m);
        ++delivered;
      }
    }
    const auto now = platform::the_clock().now();
    std::vector<timer_key> due;
    {
      std::lock_guard lock(mutex_);
      for (auto& [key, entry] : timers_) {
        if (entry.due > now) continue;
        // The next due time counts from now, so missed periods give one wm_timer: period 10, due
        // 100, dispatched at 135 fires once and is next due at 145.
        entry.due = now + entry.period;
        due.push_back(key);
      }
    }
    for (const auto& [window, id] : due) {
      // A handler before this one may have killed the timer or the window.
      {
        std::lock_guard lock(mutex_);
        // A handler earlier in this pass may have killed the timer or the window.
        if (!timers_.contains({window, id})) continue;
      }
      if (auto* w = from_handle(window)) {
        w->send({wm_timer, id, 0});
        ++delivered;
      }
    }
    rearm();
    return delivered;
  }

  int64_t next_due() override {
    std::lock_guard lock(mutex_);
    return earliest_locked();
  }

  void on_time_changed(int64_t now) override {
    bool any_due = false;
    {
      std::lock_guard lock(mutex_);
      any_due = earliest_locked() <= now;
    }
    if (any_due) wake();
  }

 private:
  int64_t earliest_locked() const {
    // never when no timer exists.
    int64_t earliest = platform::never;
    for (const auto& [key, entry] : timers_) earliest = std::min(earliest, entry.due);
    return earliest;
  }

  void wake() {
    {
      std::lock_guard lock(mutex_);
      if (wake_pending_) return;
      wake_pending_ = true;
    }
    // callAsync fails when no message manager exists; the flag is reset so a later post can try
    // again.
    if (!juce::MessageManager::callAsync([this] { dispatch(); })) {
      std::lock_guard lock(mutex_);
      wake_pending_ = false;  // no message loop yet: dispatch_pending delivers
    }
  }

  // In real and scaled time a JUCE timer wakes the loop at the next due
  // time; in virtual time the clock's advance does.
  void rearm() {
    // JUCE timers may only be started and stopped on the message thread.
    if (!juce::MessageManager::existsAndIsCurrentThread()) return;
    const auto earliest = next_due();
    auto& clock = platform::the_clock();
    if (earliest == platform::never || clock.mode() == platform::clock_mode::virtual_time) {
      stopTimer();
      return;
    }
    // The real wait is capped at one second and is at least 1 ms, so the loop checks again at
    // least once a second.
    const auto wait = clock.real_wait_for(earliest, std::chrono::seconds(1));
    startTimer(std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())));
  }

  void timerCallback() override { dispatch(); }

  std::mutex mutex_;
  std::deque<posted> queue_;
  bool wake_pending_ = false;
  std::map<timer_key, timer_entry> timers_;
};

loop& the_loop() {
  // Allocated and never freed, so it outlives every static that might still call into it.
  static auto* instance = new loop;
  return *instance;
}

}  // namespace

void start_timer(hwnd window, std::uint32_t timer_id, std::uint32_t period_ms) {
  the_loop().start(window, timer_id, period_ms);
}
void stop_timer(hwnd window, std::uint32_t timer_id) { the_loop().stop(window, timer_id); }
void kill_all_timers(hwnd window) { the_loop().stop_all(window); }

bool post_message(hwnd handle, const message& m) { return the_loop().post(handle, m); }
// Delivers without a running JUCE loop, for example before one exists.
int dispatch_pending() { return the_loop().dispatch(); }

}  // namespace platform::ui
