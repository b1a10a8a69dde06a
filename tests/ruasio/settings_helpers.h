#pragma once
// Helpers of the settings channel tests: a listener that records its
// calls, the ASIO driver key as registration leaves it, and looks at the
// named settings objects from outside.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/product_identity.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_settings_channel.h"
#include "tests/support/child_process.h"

namespace ruasio_test {

using yelt::test::eventually;

class recording_listener : public AsioSettingsListener {
 public:
  void on_setting_changed(int index) override {
    if (action) action(index);
    std::lock_guard lock(mutex_);
    calls_.push_back(index);
  }
  std::vector<int> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Runs on the watcher thread before the call is recorded.
  std::function<void(int)> action;

 private:
  mutable std::mutex mutex_;
  std::vector<int> calls_;
};

// "1,4" for the calls 1 and 4.
inline std::string joined(const std::vector<int>& calls) {
  std::string text;
  for (int index : calls) text += (text.empty() ? "" : ",") + std::to_string(index);
  return text;
}

// The ASIO driver key exists once the driver is registered.
inline bool create_asio_driver_key() {
  platform::scoped_reg_key key;
  return platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                  platform::registry::key_all_access, key.out()) == 0;
}

// Values stored under the ASIO driver key.
inline int asio_value_count() {
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key, platform::registry::key_read,
                             key.out()) != 0)
    return -1;
  int count = 0;
  for (;;) {
    char name[256];
    std::uint32_t length = sizeof name;
    if (platform::reg_enum_value(key.get(), static_cast<std::uint32_t>(count), name, &length, nullptr, nullptr,
                                 nullptr) != 0)
      return count;
    ++count;
  }
}

// Threads of all processes now waiting on the settings event of index.
inline std::uint32_t settings_event_waiters(int index) {
  platform::handle event = 0;
  if (platform::objects::open_event(AsioSettingsChannel::event_name(index), event) != platform::status_success)
    return 0;
  const std::uint32_t n = platform::objects::waiter_count(event);
  platform::close_handle(event);
  return n;
}

// Waits until n watchers wait on every settings event.
inline bool watchers_waiting(std::uint32_t n) {
  return eventually([n] {
    for (int i = 0; i < asio_setting_count; ++i)
      if (settings_event_waiters(i) < n) return false;
    return true;
  });
}

// True once no handle of any process keeps the settings event alive.
inline bool settings_event_gone(int index) {
  platform::handle event = 0;
  if (platform::objects::open_event(AsioSettingsChannel::event_name(index), event) != platform::status_success)
    return true;
  platform::close_handle(event);
  return false;
}

}  // namespace ruasio_test
