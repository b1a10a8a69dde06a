/*
 * Holds the queues of deferred calls and work items under the dispatcher hub's mutex and runs each
 * entry with the lock released. Each run records itself on runs_ with its thread, so destructors
 * can wait in wait_runs_locked for runs on other threads. Changes notify dispatch_key, queued work
 * wakes one waiter of work_key, mode changes notify both, and each run's end notifies runs_key.
 */
#include "platform/kernel/deferred_queues.h"

#include <algorithm>

#include "platform/core/thread.h"
#include "platform/kernel/checks.h"
#include "platform/kernel/deferred_threads.h"

namespace platform::kernel {

deferred_queues& deferred_queues::instance() {
  static deferred_queues* queues = new deferred_queues();  // its threads run until the process ends
  return *queues;
}

deferred_queues::deferred_queues() : hub(dispatcher_hub()) { work.reserve(64); }

void deferred_queues::changed_locked() {
  ++changes;
  hub.notify(dispatch_key());
  start_deferred_threads_locked(*this);
}

void deferred_queues::work_queued_locked() {
  // One work_key waiter is woken per queued item, and the change count is left alone.
  hub.notify_one(work_key());
  start_deferred_threads_locked(*this);
}

void deferred_queues::mode_changed_locked() {
  ++changes;
  hub.notify(dispatch_key());
  hub.notify(work_key());
  start_deferred_threads_locked(*this);
}

bool deferred_queues::run_next_call(std::unique_lock<pi_mutex>& lock) {
  if (calls.empty()) return false;
  deferred_call* call = calls.front();
  calls.pop_front();
  run_call(lock, call);
  return true;
}

bool deferred_queues::run_next_work(std::unique_lock<pi_mutex>& lock) {
  if (work.empty()) return false;
  work_item* item = work.front();
  work.erase(work.begin());
  run_work(lock, item);
  return true;
}

void deferred_queues::run_queued_work(std::unique_lock<pi_mutex>& lock, work_item* item) {
  std::erase(work, item);
  run_work(lock, item);
}

void deferred_queues::run_call_now(std::unique_lock<pi_mutex>& lock, deferred_call* call) {
  if (call->queued_) std::erase(calls, call);
  run_call(lock, call);
}

void deferred_queues::run_call(std::unique_lock<pi_mutex>& lock, deferred_call* call) {
  call->queued_ = false;
  // The record lives in this stack frame and is erased before return. wait_runs_locked may clear
  // its object while the lock is dropped.
  run_record run{call, current_thread_id()};
  runs_.push_back(&run);
  // The copied shared pointer keeps the routine alive even if the call is destroyed while it runs.
  const auto routine = call->routine_;
  lock.unlock();
  {
    dispatch_level_scope level;
    (*routine)();
  }
  lock.lock();
  std::erase(runs_, &run);
  hub.notify(runs_key());
}

void deferred_queues::run_work(std::unique_lock<pi_mutex>& lock, work_item* item) {
  item->queued_ = false;
  run_record run{item, current_thread_id()};
  runs_.push_back(&run);
  std::function<void()> routine = std::move(item->routine_);
  item->routine_ = nullptr;
  lock.unlock();
  routine();
  routine = nullptr;  // what it holds is released outside the lock
  lock.lock();
  std::erase(runs_, &run);
  hub.notify(runs_key());
}

bool deferred_queues::running_locked(const void* object) const {
  return std::any_of(runs_.begin(), runs_.end(), [object](const run_record* r) { return r->object == object; });
}

bool deferred_queues::running_elsewhere_locked(const void* object, uint32_t me) const {
  return std::any_of(runs_.begin(), runs_.end(),
                     [&](const run_record* r) { return r->object == object && r->thread != me; });
}

void deferred_queues::wait_runs_locked(std::unique_lock<pi_mutex>& lock, const void* object, bool forget_own) {
  const uint32_t me = current_thread_id();
  // Clearing the object of this thread's own records means running_locked no longer reports them.
  // running_elsewhere_locked already skips them for the wait.
  if (forget_own) {
    for (run_record* r : runs_)
      if (r->object == object && r->thread == me) r->object = nullptr;
  }
  hub.wait_until(lock, never, [&] { return !running_elsewhere_locked(object, me); }, runs_key());
}

void set_deferred_execution(deferred_execution mode) {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  q.mode = mode;
  q.mode_changed_locked();
}

deferred_execution current_deferred_execution() {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  return q.mode;
}

std::size_t pump() {
  deferred_queues& q = deferred_queues::instance();
  std::size_t ran = 0;
  std::unique_lock lock(q.hub.mutex());
  while (q.run_next_call(lock) || q.run_next_work(lock)) ++ran;
  return ran;
}

}  // namespace platform::kernel
