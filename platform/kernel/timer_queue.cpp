/*
 * Keeps the active timers in an unsorted vector guarded by the dispatcher hub's mutex. set_locked
 * and cancel_locked add and remove entries, and the earliest due time answers the clock's
 * next_due. fire_due repeatedly takes the earliest entry due at now, signals its waiters and runs
 * its deferred call, moving periodic timers forward and dropping one-shot ones.
 */
#include "platform/kernel/timer_queue.h"

#include <algorithm>

#include "platform/kernel/deferred_queues.h"

namespace platform::kernel {

timer_queue& timer_queue::instance() {
  static timer_queue* queue = new timer_queue();  // a clock listener until the process ends
  return *queue;
}

timer_queue::timer_queue() { dispatcher_hub().time().add_listener(this); }

void timer_queue::set_locked(kernel_timer* timer, int64_t due_time, uint32_t period_ms, deferred_call* call,
                             bool& was_set) {
  was_set = timer->active_;
  // An already active timer is re-armed in place, so it appears in the vector at most once.
  if (!timer->active_) timers_.push_back(timer);
  timer->active_ = true;
  timer->signalled_ = false;
  timer->due_ = due_time;
  timer->period_ms_ = period_ms;
  timer->call_ = call;
  deferred_queues::instance().changed_locked();
}

bool timer_queue::cancel_locked(kernel_timer* timer) {
  if (!timer->active_) return false;
  timer->active_ = false;
  std::erase(timers_, timer);
  return true;
}

int64_t timer_queue::earliest_due_locked() const {
  int64_t due = never;
  for (const kernel_timer* t : timers_) due = std::min(due, t->due_);
  return due;
}

void timer_queue::fire_due(int64_t now) {
  deferred_queues& q = deferred_queues::instance();
  std::unique_lock lock(q.hub.mutex());
  for (;;) {
    auto it = std::min_element(timers_.begin(), timers_.end(),
                               [](const kernel_timer* a, const kernel_timer* b) { return a->due_ < b->due_; });
    if (it == timers_.end() || (*it)->due_ > now) return;
    kernel_timer* t = *it;
    t->signalled_ = true;
    if (t->period_ms_ != 0) {
      // A periodic timer advances one period per firing. With due 0, a 10 ms period and now at 25
      // ms, it fires at 0, 10 and 20 and stops with due 30.
      t->due_ += int64_t{t->period_ms_} * ticks_per_ms;
    } else {
      t->active_ = false;
      timers_.erase(it);
    }
    t->satisfy_waiters_locked();
    // Nothing of the timer is read after this: its call may cancel or free it.
    if (deferred_call* call = t->call_) q.run_call_now(lock, call);
  }
}

int64_t timer_queue::next_due() {
  std::lock_guard lock(dispatcher_hub().mutex());
  return earliest_due_locked();
}

void timer_queue::on_time_changed(int64_t now) {
  if (dispatcher_hub().time().mode() == clock_mode::virtual_time) fire_due(now);
}

}  // namespace platform::kernel
