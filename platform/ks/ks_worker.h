#pragma once
// The worker that runs deferred kernel streaming work (pin processing): a
// thread of its own, or a pump that a test turns by hand so runs are
// deterministic.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ks {

class ks_worker {
 public:
  enum class mode { threaded, pump };

  explicit ks_worker(mode run_mode);
  ~ks_worker();
  ks_worker(const ks_worker&) = delete;
  ks_worker& operator=(const ks_worker&) = delete;

  mode run_mode() const { return mode_; }
  void post(std::function<void()> work);
  // Pump mode: runs queued work, including work queued meanwhile, until
  // none is left; answers how many items ran. Threaded mode: waits until the
  // queue is idle and answers 0.
  std::size_t run_pending();
  // True when the calling thread is running an item of this worker.
  bool on_worker() const;

 private:
  void thread_main();

  const mode mode_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace ks
