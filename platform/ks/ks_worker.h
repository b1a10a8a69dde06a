#pragma once
// The worker that runs the class layer's deferred work (pin processing,
// interface notices): jobs run one at a time in the order they were posted,
// through a kernel work item, so they share the kernel's worker threads
// and, in pump mode, the one pump that runs all deferred kernel work.
//
// The mode is the machine's: a worker sets the kernel's deferred execution
// to match while it lives (threaded: kernel worker threads; pump: only
// when a test pumps). Its queue is guarded by its own mutex, taken after
// the dispatcher lock is released.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel/deferred.h"

namespace ks {

class ks_worker {
 public:
  enum class mode { threaded, pump };

  explicit ks_worker(mode run_mode);
  // Drops jobs that have not started and waits for one in progress.
  ~ks_worker();
  ks_worker(const ks_worker&) = delete;
  ks_worker& operator=(const ks_worker&) = delete;

  mode run_mode() const { return mode_; }
  void post(std::function<void()> work);
  // Pump mode: pumps the kernel's deferred work until none is left and
  // answers how many of this worker's jobs ran. Threaded mode: waits until
  // this worker's queue is idle and answers 0.
  std::size_t run_pending();
  // True when the calling thread is running a job of this worker.
  bool on_worker() const;

 private:
  void drain();

  const mode mode_;
  const platform::kernel::deferred_execution previous_execution_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
  bool stopping_ = false;
  std::size_t ran_ = 0;
  std::unique_ptr<platform::kernel::work_item> drainer_;
};

}  // namespace ks
