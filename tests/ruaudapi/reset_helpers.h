#pragma once
// Helpers of the reset tests: a handler that counts, and looks at the named
// reset objects from outside.

#include <atomic>
#include <functional>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruaudapi/device_reset_monitor.h"
#include "tests/support/child_process.h"

namespace ruaudapi_test {

class counting_handler : public DeviceNotificationHandler {
 public:
  void on_device_reset() override {
    if (action) action();
    calls.fetch_add(1);
  }
  std::atomic<int> calls{0};
  std::function<void()> action;
};

using yelt::test::eventually;

// True while some thread holds the device reset mutex.
inline bool reset_mutex_is_held() {
  platform::handle mutex = 0;
  if (platform::objects::open_mutex(DeviceResetMonitor::reset_mutex_name(), mutex) != platform::status_success)
    return false;
  const bool held = platform::objects::wait_one(mutex, 0) == platform::wait_timeout;
  if (!held) platform::objects::release_mutex(mutex);
  platform::close_handle(mutex);
  return held;
}

// True when the device reset event exists and is not signalled now.
inline bool reset_event_is_clear() {
  platform::handle event = 0;
  if (platform::objects::open_event(DeviceResetMonitor::reset_event_name(), event) != platform::status_success)
    return false;
  const bool clear = platform::objects::wait_one(event, 0) == platform::wait_timeout;
  platform::close_handle(event);
  return clear;
}

// Threads of all processes now waiting on the device reset event.
inline std::uint32_t reset_event_waiters() {
  platform::handle event = 0;
  if (platform::objects::open_event(DeviceResetMonitor::reset_event_name(), event) != platform::status_success)
    return 0;
  const std::uint32_t n = platform::objects::waiter_count(event);
  platform::close_handle(event);
  return n;
}

// Waits until n watchers wait on the reset event, so that a reset started
// next reaches all of them.
inline bool watchers_waiting(std::uint32_t n) {
  return eventually([n] { return reset_event_waiters() >= n; });
}

}  // namespace ruaudapi_test
