#include "platform/kernel/request.h"

#include "platform/kernel/checks.h"

namespace platform::kernel {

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
  cancel_routine routine;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (completing_) return false;
    routine = std::move(cancel_routine_);
    cancel_routine_ = nullptr;
  }
  if (!routine) return false;
  routine(*this);
  return true;
}

bool request::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void request::complete(uint32_t status, uint32_t information) {
  {
    std::lock_guard lock(mutex_);
    if (completing_) {
      report_violation(violation_kind::request_completed_twice, "request completed twice");
      return;
    }
    completing_ = true;
    cancel_routine_ = nullptr;
    status_ = status;
    information_ = information;
  }
  for (;;) {
    completion_routine routine;
    {
      std::lock_guard lock(mutex_);
      if (completions_.empty()) break;
      routine = std::move(completions_.back());
      completions_.pop_back();
    }
    if (routine(*this) == status_more_processing_required) {
      // The routine's owner has the request again and may complete it anew.
      std::lock_guard lock(mutex_);
      completing_ = false;
      return;
    }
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
