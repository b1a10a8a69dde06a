#pragma once
// A notification timer: signalled when due, with an optional deferred call
// run at that moment; a period repeats it. Its state lives under the
// dispatcher lock; the timer queue fires it (see deferred.h for where).

#include <cstdint>

#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

class deferred_call;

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
  bool ready(uint32_t thread) const override;
  void take(uint32_t) override {}

 private:
  friend class timer_queue;
  bool signalled_ = false;
  bool active_ = false;
  int64_t due_ = 0;
  uint32_t period_ms_ = 0;
  deferred_call* call_ = nullptr;
};

}  // namespace platform::kernel
