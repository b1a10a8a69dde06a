/*
 * Keeps each item's queued flag and its entry on the deferred queues' work list under the
 * dispatcher hub's mutex. queue either records the item in the open queuing_thread_work scope or
 * wakes a worker. The destructor and wait_idle also check the queues' record of running items.
 */
#include "platform/kernel/work_item.h"

#include <algorithm>

#include "platform/kernel/checks.h"
#include "platform/kernel/deferred_queues.h"
#include "platform/kernel/queuing_thread_work.h"

namespace platform::kernel {

work_item::~work_item() {
  deferred_queues& q = deferred_queues::instance();
  std::unique_lock lock(q.hub.mutex());
  // Taken off the list first, so no new run can start while the next call waits.
  if (queued_) std::erase(q.work, this);
  queued_ = false;
  q.wait_runs_locked(lock, this, true);
}

bool work_item::queue(std::function<void()> routine) {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  if (queued_) return false;
  queued_ = true;
  routine_ = std::move(routine);
  q.work.push_back(this);
  queuing_thread_work* scope = queuing_thread_may_run_ ? queuing_thread_work::current() : nullptr;
  // A worker is woken unless the item allows it, the mode is threads and the scope still had room.
  if (scope == nullptr || q.mode != deferred_execution::threads || !scope->record_locked(this))
    q.work_queued_locked();
  return true;
}

bool work_item::idle() const {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  return !queued_ && !q.running_locked(this);
}

uint32_t work_item::wait_idle(int64_t timeout) {
  // A zero timeout only polls, so it is allowed where blocking is not.
  if (timeout != 0) assert_can_block("waiting for a work item");
  deferred_queues& q = deferred_queues::instance();
  const int64_t deadline = timeout == wait_forever ? never : q.hub.time().deadline_after(timeout);
  std::unique_lock lock(q.hub.mutex());
  const bool idle =
      q.hub.wait_until(lock, deadline, [&] { return !queued_ && !q.running_locked(this); }, q.runs_key());
  return idle ? wait_signalled_0 : wait_timeout;
}

}  // namespace platform::kernel
