#pragma once
// A work item whose routine runs for the life of a stream (an endpoint's
// worker that loops until it is told to stop). The shared worker threads,
// or the test's pump, would be held by such a routine for good, so each run
// gets a named thread of its own, in threads and pump mode alike; the
// routine's waits go to the driver clock like any other kernel wait.
//
// Threads: the owner serialises queue() and the destructor; idle() and
// wait_idle() may be called from any thread. The running flag lives under
// the dispatcher lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/thread.h"
#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

class long_work_item {
 public:
  long_work_item() = default;
  // Waits for a run in progress to end.
  ~long_work_item();
  long_work_item(const long_work_item&) = delete;
  long_work_item& operator=(const long_work_item&) = delete;

  // Runs routine once on a new thread called name; false while a run is in
  // progress or when no thread can be made.
  bool queue(std::string name, std::function<void()> routine);
  // No run in progress.
  bool idle() const;
  // wait_signalled_0 once no run is in progress, or wait_timeout (driver clock).
  uint32_t wait_idle(int64_t timeout = wait_forever);

 private:
  std::mutex owner_;                       // the thread object
  std::unique_ptr<platform::thread> thread_;
  bool running_ = false;                   // dispatcher lock
};

}  // namespace platform::kernel
