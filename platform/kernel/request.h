#pragma once
// A request travelling through the kernel side (the I/O request's role):
// buffers, a status and byte count, completion routines run in reverse
// order of pushing, and cancellation through a cancel routine that the
// holder of a pending request installs.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel_event.h"

namespace platform {
class simulated_process;
}

namespace platform::kernel {

class request {
 public:
  // A completion routine answering status_more_processing_required stops
  // the completion: the routine's owner takes the request back.
  using completion_routine = std::function<uint32_t(request&)>;
  // Called once, with the request, when it is cancelled; it must complete it.
  using cancel_routine = std::function<void(request&)>;

  request() = default;
  request(const request&) = delete;
  request& operator=(const request&) = delete;

  uint32_t code = 0;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  simulated_process* requestor = nullptr;
  void* context = nullptr;

  void push_completion(completion_routine routine);
  void mark_pending();
  bool pending() const;

  // Installs routine (or clears it with an empty one); answers whether a
  // routine was installed before. A holder that installs one and then sees
  // cancelled() takes it out again and completes the request itself.
  bool set_cancel_routine(cancel_routine routine);
  // Marks the request cancelled and runs its cancel routine, if one is
  // installed; answers whether one ran.
  bool cancel();
  bool cancelled() const;

  // Sets the answer and runs the completion routines; a second completion
  // is reported as a violation and ignored.
  void complete(uint32_t status, uint32_t information);
  bool completed() const;
  uint32_t status() const;
  uint32_t information() const;
  // Waits for the completion (status_timeout when the time-out passes).
  uint32_t wait(int64_t timeout = wait_forever);

 private:
  mutable std::mutex mutex_;
  std::vector<completion_routine> completions_;
  cancel_routine cancel_routine_;
  bool pending_ = false;
  bool cancelled_ = false;
  bool completing_ = false;
  uint32_t status_ = status_pending;
  uint32_t information_ = 0;
  kernel_event done_{event_type::notification, false};
};

}  // namespace platform::kernel
