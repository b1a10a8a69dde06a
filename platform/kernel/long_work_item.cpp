/*
 * Runs a long routine on a fresh thread for each queue call. running_ is set under the dispatcher
 * lock before the thread starts, and the thread clears it when the routine returns and notifies
 * this object, which wakes wait_idle; owner_ serialises queue and the destructor around the thread
 * object.
 */
#include "platform/kernel/long_work_item.h"

#include "platform/kernel/checks.h"

namespace platform::kernel {

long_work_item::~long_work_item() {
  std::lock_guard owner(owner_);
  thread_.reset();  // joins
}

bool long_work_item::queue(std::string name, std::function<void()> routine) {
  std::lock_guard owner(owner_);
  wait_hub& hub = dispatcher_hub();
  {
    std::lock_guard lock(hub.mutex());
    // A run in progress refuses a second queue, so one thread runs at a time.
    if (running_) return false;
    running_ = true;
  }
  // running_ was false, so the old routine has returned; resetting joins its thread before a new
  // one replaces it.
  thread_.reset();  // the previous run has ended: this only joins its thread
  thread_ = std::make_unique<platform::thread>();
  const bool started = thread_->start(std::move(name), [this, &hub, routine = std::move(routine)] {
    routine();
    std::lock_guard lock(hub.mutex());
    running_ = false;
    hub.notify(this);
  });
  if (started) return true;
  // No thread started, so the flag set above is undone.
  std::lock_guard lock(hub.mutex());
  running_ = false;
  return false;
}

bool long_work_item::idle() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return !running_;
}

uint32_t long_work_item::wait_idle(int64_t timeout) {
  if (timeout != 0) assert_can_block("waiting for a long work item");
  wait_hub& hub = dispatcher_hub();
  const int64_t deadline = timeout == wait_forever ? never : hub.time().deadline_after(timeout);
  std::unique_lock lock(hub.mutex());
  // The predicate is checked under the lock first, so a run that already ended answers at once.
  return hub.wait_until(lock, deadline, [this] { return !running_; }, this) ? wait_signalled_0 : wait_timeout;
}

}  // namespace platform::kernel
