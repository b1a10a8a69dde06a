#pragma once
// Kernel events: a notification event stays set and releases every waiter
// present when it is set; a synchronization event releases one and resets.

#include "platform/kernel/dispatcher.h"

namespace platform::kernel {

enum class event_type { notification, synchronization };

class kernel_event : public dispatcher_object {
 public:
  kernel_event(event_type type, bool initially_set);

  // Each answers the previous state (1 set, 0 clear).
  int32_t set();
  int32_t reset();
  void clear() { reset(); }
  bool read_state() const;
  uint32_t wait(int64_t timeout = wait_forever) { return wait_one(*this, timeout); }
  uint32_t wait_until(int64_t deadline) { return wait_one_until(*this, deadline); }

 protected:
  bool ready(uint32_t thread) const override;
  void take(uint32_t thread) override;

 private:
  event_type type_;
  bool signalled_;
};

}  // namespace platform::kernel
