#pragma once
// The set kernel timers, under the dispatcher lock. Internal to the kernel
// layer. As a clock listener it fires due timers inline while virtual time
// is advanced; in real and scaled time the kernel's dispatch thread fires
// them. A fired timer's deferred call runs at once on the firing thread.

#include <cstdint>
#include <vector>

#include "platform/core/clock.h"
#include "platform/kernel/kernel_timer.h"

namespace platform::kernel {

class timer_queue : public clock_listener {
 public:
  // Registers with the clock on first use: call it without the dispatcher
  // lock held (the clock's listener lock comes first).
  static timer_queue& instance();

  // Under the dispatcher lock.
  void set_locked(kernel_timer* timer, int64_t due_time, uint32_t period_ms, deferred_call* call, bool& was_set);
  bool cancel_locked(kernel_timer* timer);
  int64_t earliest_due_locked() const;

  // Fires every timer due at now, earliest first.
  void fire_due(int64_t now);

  int64_t next_due() override;
  void on_time_changed(int64_t now) override;

 private:
  timer_queue();
  std::vector<kernel_timer*> timers_;
};

}  // namespace platform::kernel
