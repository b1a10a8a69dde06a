/*
 * Runs kernel timers, deferred calls and work items from one scheduler singleton whose timers and
 * queues all sit under the dispatcher hub's mutex. Every change goes through changed_locked, which
 * bumps a change counter, wakes all hub waiters and starts the threads. In virtual time a timer
 * fires from the clock listener; otherwise it fires on the dispatch thread. A fired timer marks
 * its call queued and runs it directly. Calls run at dispatch level, and work items run on workers
 * or in pump().
 */
#include "platform/kernel/deferred.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/core/thread.h"
#include "platform/kernel/checks.h"

namespace platform::kernel {

// Holds the queues and timers, all under the dispatcher lock.
class scheduler : public clock_listener {
 public:
  static scheduler& instance() {
    // Never deleted: the dispatch and worker loops never return, and destroying their thread
    // objects would wait for their end.
    static scheduler* s = new scheduler();  // its threads run until the process ends
    return *s;
  }

  wait_hub& hub = dispatcher_hub();
  deferred_execution mode = deferred_execution::threads;
  std::vector<kernel_timer*> timers;
  std::deque<deferred_call*> calls;
  std::deque<work_item*> work;
  uint64_t changes = 0;

  int64_t next_due() override {
    std::lock_guard lock(hub.mutex());
    return earliest_due_locked();
  }

  void on_time_changed(int64_t now) override {
    if (hub.time().mode() == clock_mode::virtual_time) fire_due_timers(now);
  }

  int64_t earliest_due_locked() const {
    int64_t due = never;
    for (const kernel_timer* t : timers) due = std::min(due, t->due_);
    return due;
  }

  // Under the lock: new timers or queued work; wakes the dispatch thread.
  void changed_locked() {
    ++changes;
    hub.notify_all();
    start_threads_locked();
  }

  void fire_due_timers(int64_t now) {
    // Each pass fires the single earliest due timer and drops the lock before running its call, so
    // the call may set or cancel timers. A periodic timer moves on by its period and may be picked
    // again in the same loop. With a period of 10 ms, due 100 and now 125 (in ms), it fires at
    // 100, 110 and 120 and is left due at 130.
    for (;;) {
      deferred_call* call = nullptr;
      {
        std::lock_guard lock(hub.mutex());
        auto it = std::min_element(timers.begin(), timers.end(),
                                   [](const kernel_timer* a, const kernel_timer* b) { return a->due_ < b->due_; });
        if (it == timers.end() || (*it)->due_ > now) return;
        kernel_timer* t = *it;
        t->signalled_ = true;
        ++t->generation_;
        if (t->period_ms_ != 0) {
          t->due_ += int64_t{t->period_ms_} * ticks_per_ms;
        } else {
          t->active_ = false;
          timers.erase(it);
        }
        call = t->call_;
        if (call != nullptr) call->queued_ = true;  // removable until it runs
        hub.notify_all();
      }
      if (call != nullptr) run_call(call);
    }
  }

  void run_call(deferred_call* call) {
    std::function<void()> routine;
    {
      std::lock_guard lock(hub.mutex());
      if (!call->queued_) return;  // removed meanwhile
      call->queued_ = false;
      // A call run from a timer was never pushed onto calls, so this erase may find nothing.
      std::erase(calls, call);
      routine = call->routine_;
    }
    dispatch_level_scope level;
    routine();
  }

  void run_work(work_item* item) {
    std::function<void()> routine;
    {
      std::lock_guard lock(hub.mutex());
      item->queued_ = false;
      item->running_ = true;
      // The routine is moved out, so the item may be queued again with a new routine while this
      // one runs.
      routine = std::move(item->routine_);
    }
    routine();
    std::lock_guard lock(hub.mutex());
    item->running_ = false;
    hub.notify_all();
  }

  // Runs one queued call or work item; false when none is queued.
  bool run_one(bool calls_only) {
    deferred_call* call = nullptr;
    work_item* item = nullptr;
    {
      std::lock_guard lock(hub.mutex());
      // Calls go before work. A call is left at the front for run_call to erase, so two threads
      // that pick the same call run it once, because run_call rechecks queued_.
      if (!calls.empty()) {
        call = calls.front();
      } else if (!calls_only && !work.empty()) {
        item = work.front();
        work.pop_front();
      } else {
        return false;
      }
    }
    if (call != nullptr) run_call(call);
    else run_work(item);
    return true;
  }

  // The dispatch thread fires timers in real and scaled time in both modes.
  void start_threads_locked() {
    if (!dispatch_started_) {
      dispatch_started_ = true;
      dispatch_thread_.start("kernel dispatch", [this] { dispatch_loop(); }, thread_priority::time_critical);
    }
    if (workers_started_ || mode != deferred_execution::threads) return;
    workers_started_ = true;
    for (auto& w : workers_) w.start("kernel worker", [this] { worker_loop(); }, thread_priority::above_normal);
  }

 private:
  scheduler() { hub.time().add_listener(this); }

  void dispatch_loop() {
    for (;;) {
      {
        std::unique_lock lock(hub.mutex());
        const uint64_t seen = changes;
        const bool virtual_time = hub.time().mode() == clock_mode::virtual_time;
        // In virtual time the clock listener fires timers, so the loop waits with no deadline.
        // Otherwise it wakes at the earliest due time.
        const int64_t due = virtual_time ? never : earliest_due_locked();
        hub.wait_until(lock, due, [&] {
          // Wakes on any change counted since seen, or on queued calls in threads mode. In pump
          // mode, queued calls wait for pump().
          return changes != seen || (mode == deferred_execution::threads && !calls.empty());
        });
      }
      if (hub.time().mode() != clock_mode::virtual_time) fire_due_timers(hub.time().now());
      // Only calls run here, and work is left to the workers. The mode is read before each call,
      // so a switch to pump stops the loop.
      while (current_deferred_execution() == deferred_execution::threads && run_one(true)) {
      }
    }
  }

  void worker_loop() {
    for (;;) {
      {
        std::unique_lock lock(hub.mutex());
        hub.wait_until(lock, never, [&] { return mode == deferred_execution::threads && !work.empty(); });
      }
      while (current_deferred_execution() == deferred_execution::threads) {
        work_item* item = nullptr;
        {
          std::lock_guard lock(hub.mutex());
          if (work.empty()) break;
          item = work.front();
          work.pop_front();
        }
        run_work(item);
      }
    }
  }

  bool dispatch_started_ = false;
  bool workers_started_ = false;
  platform::thread dispatch_thread_;
  platform::thread workers_[2];
};

void set_deferred_execution(deferred_execution mode) {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  s.mode = mode;
  s.changed_locked();
}

deferred_execution current_deferred_execution() {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  return s.mode;
}

size_t pump() {
  scheduler& s = scheduler::instance();
  size_t ran = 0;
  while (s.run_one(false)) ++ran;
  return ran;
}

deferred_call::deferred_call(std::function<void()> routine) : routine_(std::move(routine)) {}

deferred_call::~deferred_call() { remove(); }

bool deferred_call::queue() {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  if (queued_) return false;
  queued_ = true;
  s.calls.push_back(this);
  s.changed_locked();
  return true;
}

bool deferred_call::remove() {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  if (!queued_) return false;
  queued_ = false;
  std::erase(s.calls, this);
  return true;
}

kernel_timer::~kernel_timer() { cancel(); }

bool kernel_timer::set(int64_t due_in, uint32_t period_ms, deferred_call* call) {
  // A negative due_in counts as 0, so the timer is due at once.
  return set_at(the_clock().now() + std::max<int64_t>(due_in, 0), period_ms, call);
}

bool kernel_timer::set_at(int64_t due_time, uint32_t period_ms, deferred_call* call) {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  const bool was_set = active_;
  // An active timer is already in the list, so setting it again only replaces its due time, period
  // and call. The result says whether it was active before.
  if (!active_) s.timers.push_back(this);
  active_ = true;
  signalled_ = false;
  due_ = due_time;
  period_ms_ = period_ms;
  call_ = call;
  s.changed_locked();
  return was_set;
}

bool kernel_timer::cancel() {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  if (!active_) return false;
  active_ = false;
  std::erase(s.timers, this);
  return true;
}

bool kernel_timer::read_state() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return signalled_;
}

// True once signalled, or once the timer has fired since start_generation was taken, even if
// set_at has cleared signalled_ since.
bool kernel_timer::ready(uint32_t, uint64_t start_generation) const {
  return signalled_ || generation_ != start_generation;
}

work_item::~work_item() {
  scheduler& s = scheduler::instance();
  {
    std::lock_guard lock(s.hub.mutex());
    if (queued_) std::erase(s.work, this);
    queued_ = false;
  }
  wait_idle();
}

bool work_item::queue(std::function<void()> routine) {
  scheduler& s = scheduler::instance();
  std::lock_guard lock(s.hub.mutex());
  if (queued_) return false;
  queued_ = true;
  routine_ = std::move(routine);
  s.work.push_back(this);
  s.changed_locked();
  return true;
}

bool work_item::idle() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return !queued_ && !running_;
}

uint32_t work_item::wait_idle(int64_t timeout) {
  // A zero timeout only polls, so it is allowed at dispatch level.
  if (timeout != 0) assert_can_block("waiting for a work item");
  wait_hub& hub = dispatcher_hub();
  // wait_forever maps to never; any other timeout becomes a deadline on the hub's clock.
  const int64_t deadline = timeout == wait_forever ? never : hub.time().deadline_after(timeout);
  std::unique_lock lock(hub.mutex());
  return hub.wait_until(lock, deadline, [&] { return !queued_ && !running_; }) ? wait_signalled_0 : wait_timeout;
}

}  // namespace platform::kernel
