#include "platform/ks/ks_worker.h"

namespace ks {

namespace k = platform::kernel;

namespace {
thread_local const ks_worker* running_worker = nullptr;
}

ks_worker::ks_worker(mode run_mode)
    : mode_(run_mode),
      previous_execution_(k::current_deferred_execution()),
      drainer_(std::make_unique<k::work_item>()) {
  k::set_deferred_execution(mode_ == mode::pump ? k::deferred_execution::pump : k::deferred_execution::threads);
}

ks_worker::~ks_worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  drainer_.reset();  // off the queue, or its run has ended
  k::set_deferred_execution(previous_execution_);
  // Jobs still queued hold references only; dropping them frees them.
}

void ks_worker::post(std::function<void()> work) {
  bool start_drain;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
    // A drain in progress takes it; it looks at the queue under this lock.
    start_drain = !draining_;
  }
  if (start_drain) drainer_->queue([this] { drain(); });
}

bool ks_worker::on_worker() const { return running_worker == this; }

std::size_t ks_worker::run_pending() {
  if (mode_ == mode::threaded) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !draining_; });
    return 0;
  }
  const auto ran = [this] {
    std::lock_guard lock(mutex_);
    return ran_;
  };
  const std::size_t before = ran();
  k::pump();
  return ran() - before;
}

void ks_worker::drain() {
  {
    std::lock_guard lock(mutex_);
    if (draining_) return;  // a second run of the drainer while the first still drains
    draining_ = true;
  }
  const ks_worker* previous = running_worker;
  running_worker = this;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || stopping_) {
        draining_ = false;
        idle_.notify_all();
        break;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    job = nullptr;
    std::lock_guard lock(mutex_);
    ++ran_;
  }
  running_worker = previous;
}

}  // namespace ks
