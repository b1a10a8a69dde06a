#pragma once
// Deferred work of the kernel side on the driver clock: deferred calls
// (run at dispatch level), timers that signal and queue a deferred call,
// and work items (run at passive level).
//
// Timers fire on the clock: in virtual time inline while the test advances
// the clock (in due order, each seeing its due time), otherwise on the
// kernel's dispatch thread. Queued deferred calls and work items run on the
// dispatch thread and worker threads, or, in pump mode, only when a test
// calls pump(), for deterministic runs.

#include <cstdint>
#include <functional>

#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

enum class deferred_execution { threads, pump };
void set_deferred_execution(deferred_execution mode);
deferred_execution current_deferred_execution();

// Runs queued deferred calls and work items on the calling thread until
// none is left; answers how many ran.
size_t pump();

class deferred_call {
 public:
  explicit deferred_call(std::function<void()> routine);
  // Leaves the queue if it is queued.
  ~deferred_call();
  deferred_call(const deferred_call&) = delete;
  deferred_call& operator=(const deferred_call&) = delete;

  // False when it is already queued.
  bool queue();
  // True when it was queued and is taken out.
  bool remove();

 private:
  friend class scheduler;
  std::function<void()> routine_;
  bool queued_ = false;  // under the dispatcher lock
};

// A notification timer: signalled when due, with an optional deferred call
// run at that moment; a period repeats it.
class kernel_timer : public dispatcher_object {
 public:
  kernel_timer() = default;
  ~kernel_timer() override;

  // Due after relative 100-ns units; answers whether the timer was set
  // before (it is replaced).
  bool set(int64_t due_in, uint32_t period_ms = 0, deferred_call* call = nullptr);
  bool set_at(int64_t due_time, uint32_t period_ms = 0, deferred_call* call = nullptr);
  // Answers whether it was set.
  bool cancel();
  bool read_state() const;
  uint32_t wait(int64_t timeout = wait_forever) { return wait_one(*this, timeout); }

 protected:
  bool ready(uint32_t thread, uint64_t start_generation) const override;
  void take(uint32_t) override {}

 private:
  friend class scheduler;
  bool signalled_ = false;
  bool active_ = false;
  int64_t due_ = 0;
  uint32_t period_ms_ = 0;
  deferred_call* call_ = nullptr;
};

// A work item runs its routine once per queueing at passive level. Its
// owner can wait until it is neither queued nor running.
class work_item {
 public:
  work_item() = default;
  // Waits until it is idle.
  ~work_item();
  work_item(const work_item&) = delete;
  work_item& operator=(const work_item&) = delete;

  // False when it is queued and has not started yet.
  bool queue(std::function<void()> routine);
  bool idle() const;
  // wait_signalled_0 once idle, or wait_timeout.
  uint32_t wait_idle(int64_t timeout = wait_forever);

 private:
  friend class scheduler;
  std::function<void()> routine_;
  bool queued_ = false;
  bool running_ = false;
};

}  // namespace platform::kernel
