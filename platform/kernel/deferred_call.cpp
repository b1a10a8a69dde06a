/*
 * Keeps a deferred call's queue membership under the dispatcher lock through the shared
 * deferred_queues. The routine is held by a shared pointer so that a run in progress keeps it
 * alive after the call is destroyed.
 */
#include "platform/kernel/deferred_call.h"

#include <algorithm>

#include "platform/kernel/deferred_queues.h"

namespace platform::kernel {

deferred_call::deferred_call(std::function<void()> routine)
    : routine_(std::make_shared<const std::function<void()>>(std::move(routine))) {}

deferred_call::~deferred_call() {
  deferred_queues& q = deferred_queues::instance();
  std::unique_lock lock(q.hub.mutex());
  if (queued_) std::erase(q.calls, this);
  queued_ = false;
  // forget_own: a run on this thread, such as the routine destroying its own call, is not waited
  // for.
  q.wait_runs_locked(lock, this, true);
}

bool deferred_call::queue() {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  if (queued_) return false;
  queued_ = true;
  q.calls.push_back(this);
  q.changed_locked();
  return true;
}

bool deferred_call::remove() {
  deferred_queues& q = deferred_queues::instance();
  std::lock_guard lock(q.hub.mutex());
  const bool was_queued = queued_;
  if (queued_) std::erase(q.calls, this);
  queued_ = false;
  return was_queued;
}

}  // namespace platform::kernel
