#pragma once
// A request travelling through the kernel side (the I/O request's role):
// buffers, a status and byte count, completion routines run in reverse
// order of pushing, and cancellation through a cancel routine that the
// holder of a pending request installs. A request may be reused after its
// completion: reuse() makes it fresh again.
//
// Threads: any thread may cancel while another completes. A completion that
// meets a cancel routine running on another thread waits for it to return
// before it runs the completion routines, so the owner never gets the
// request back (and reuses it) while a cancel routine still looks at it.

#include <cstdint>
#include <condition_variable>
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
  // the completion: the routine's owner takes the request back (it may
  // reuse and resubmit it from inside the routine).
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

  // Makes a completed request (or one a completion routine took back)
  // fresh for its next submission: not pending, not cancelled, no routines,
  // status pending. Buffers, code and context stay.
  void reuse();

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
  // True once complete() has begun (the cancel routine is out of play).
  bool completing() const;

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
  std::condition_variable cancel_returned_;
  std::vector<completion_routine> completions_;
  cancel_routine cancel_routine_;
  std::vector<uint32_t> cancelling_threads_;  // threads inside a cancel routine
  bool pending_ = false;
  bool cancelled_ = false;
  bool completing_ = false;
  uint32_t status_ = status_pending;
  uint32_t information_ = 0;
  kernel_event done_{event_type::notification, false};
};

}  // namespace platform::kernel
