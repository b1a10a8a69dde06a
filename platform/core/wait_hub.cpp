#include "platform/core/wait_hub.h"

namespace platform {

wait_hub::wait_hub(clock& c) : clock_(c) { clock_.add_listener(this); }

wait_hub::~wait_hub() { clock_.remove_listener(this); }

void wait_hub::on_time_changed(int64_t) {
  // Taking the lock orders the wake after any waiter's deadline check.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

wait_hub& core_hub() {
  static wait_hub* hub = new wait_hub(the_clock());  // lives as long as the process
  return *hub;
}

}  // namespace platform
