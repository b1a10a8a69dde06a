/*
 * Keeps a request's state under one mutex and calls cancel and completion routines without holding
 * it. cancel records its thread while the routine runs. complete sets the answer, waits until no
 * other thread is inside a cancel routine, then pops completion routines last-pushed first. It
 * signals done_ only when every routine returned without taking the request back.
 */
#include "platform/kernel/request.h"

#include <algorithm>

#include "platform/core/thread.h"
#include "platform/kernel/checks.h"

namespace platform::kernel {

void request::reuse() {
  std::lock_guard lock(mutex_);
  completions_.clear();
  cancel_routine_ = nullptr;
  pending_ = false;
  cancelled_ = false;
  completing_ = false;
  status_ = status_pending;
  information_ = 0;
  // done_ is reset so that completed() and wait() follow the next submission.
  done_.reset();
}

void request::push_completion(completion_routine routine) {
  std::lock_guard lock(mutex_);
  completions_.push_back(std::move(routine));
}

void request::mark_pending() {
  std::lock_guard lock(mutex_);
  pending_ = true;
}

bool request::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool request::set_cancel_routine(cancel_routine routine) {
  std::lock_guard lock(mutex_);
  const bool had = static_cast<bool>(cancel_routine_);
  cancel_routine_ = std::move(routine);
  return had;
}

bool request::cancel() {
  const uint32_t me = current_thread_id();
  cancel_routine routine;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // complete() has already cleared the routine, so none runs, though cancelled() still turns
    // true.
    if (completing_) return false;
    routine = std::move(cancel_routine_);
    cancel_routine_ = nullptr;
    if (!routine) return false;
    // complete() waits while other threads are listed here.
    cancelling_threads_.push_back(me);
  }
  routine(*this);
  std::lock_guard lock(mutex_);
  cancelling_threads_.erase(std::find(cancelling_threads_.begin(), cancelling_threads_.end(), me));
  cancel_returned_.notify_all();
  return true;
}

bool request::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool request::completing() const {
  std::lock_guard lock(mutex_);
  return completing_;
}

void request::complete(uint32_t status, uint32_t information) {
  {
    std::lock_guard lock(mutex_);
    if (completing_) {
      report_violation(violation_kind::request_completed_twice, "request completed twice");
      return;
    }
    completing_ = true;
    // A later cancel() then finds no routine and returns false.
    cancel_routine_ = nullptr;
    status_ = status;
    information_ = information;
  }
  {
    // A cancel routine running on another thread may still use the request.
    const uint32_t me = current_thread_id();
    std::unique_lock lock(mutex_);
    // Entries of the completing thread itself are ignored: a cancel routine calling complete()
    // would otherwise wait for itself.
    cancel_returned_.wait(lock, [&] {
      return std::all_of(cancelling_threads_.begin(), cancelling_threads_.end(),
                         [me](uint32_t thread) { return thread == me; });
    });
  }
  for (;;) {
    completion_routine routine;
    {
      std::lock_guard lock(mutex_);
      if (completions_.empty()) break;
      routine = std::move(completions_.back());
      completions_.pop_back();
      // The routine may take the request back before it returns (to reuse
      // and resubmit it, complete it anew or free it): this completion then
      // touches nothing of it afterwards.
      completing_ = false;
    }
    // The routine has the request back, so return without touching it. done_ stays unset until a
    // later completion finishes.
    if (routine(*this) == status_more_processing_required) return;
    std::lock_guard lock(mutex_);
    completing_ = true;
  }
  done_.set();
}

bool request::completed() const { return done_.read_state(); }

uint32_t request::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

uint32_t request::information() const {
  std::lock_guard lock(mutex_);
  return information_;
}

uint32_t request::wait(int64_t timeout) {
  return done_.wait(timeout) == wait_signalled_0 ? status() : status_timeout;
}

}  // namespace platform::kernel
