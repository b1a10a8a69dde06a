#include "platform/ks/ks_worker.h"

namespace ks {

namespace {
thread_local const ks_worker* running_worker = nullptr;
}

ks_worker::ks_worker(mode run_mode) : mode_(run_mode) {
  if (mode_ == mode::threaded) thread_ = std::thread([this] { thread_main(); });
}

ks_worker::~ks_worker() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Work still queued holds references only; dropping it frees them.
}

void ks_worker::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

bool ks_worker::on_worker() const { return running_worker == this; }

std::size_t ks_worker::run_pending() {
  if (mode_ == mode::threaded) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return 0;
  }
  std::size_t count = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    const ks_worker* previous = running_worker;
    running_worker = this;
    work();
    running_worker = previous;
    ++count;
  }
}

void ks_worker::thread_main() {
  running_worker = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace ks
