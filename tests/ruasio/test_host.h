#pragma once
// A host's callbacks for the driver's tests: they count what the driver
// calls, keep the time-info flags each call saw, answer asioMessage's
// queries as configured and may act inside a reset request. One host at a
// time (the callbacks are plain functions); safe to read from the test's
// thread while the driver's threads call.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/asio/asio.h"

namespace ruasio_test {

struct test_host {
  std::atomic<int> switches{0};
  std::atomic<int> time_info_switches{0};
  std::atomic<int> reset_requests{0};
  std::atomic<bool> supports_time_info{true};
  std::atomic<bool> supports_reset{true};
  std::vector<std::uint32_t> flags_seen;  // under mutex
  std::vector<int> halves;                // under mutex
  std::mutex mutex;
  // Runs inside each reset request, on the driver's thread that asks.
  std::function<void()> on_reset_request;
  // Runs inside each buffer switch, on the buffer-switch thread.
  std::function<void()> on_switch;

  ASIOCallbacks callbacks{&buffer_switch, nullptr, &asio_message, &buffer_switch_time_info};

  test_host() { current() = this; }
  ~test_host() { current() = nullptr; }
  test_host(const test_host&) = delete;
  test_host& operator=(const test_host&) = delete;

  std::vector<std::uint32_t> flags() {
    std::lock_guard lock(mutex);
    return flags_seen;
  }

 private:
  static test_host*& current() {
    static test_host* host = nullptr;
    return host;
  }
  static void buffer_switch(std::int32_t half, ASIOBool) {
    test_host* h = current();
    {
      std::lock_guard lock(h->mutex);
      h->halves.push_back(half);
    }
    h->switches.fetch_add(1);
    if (h->on_switch) h->on_switch();
  }
  static ASIOTime* buffer_switch_time_info(ASIOTime* time, std::int32_t half, ASIOBool) {
    test_host* h = current();
    {
      std::lock_guard lock(h->mutex);
      h->flags_seen.push_back(time->timeInfo.flags);
      h->halves.push_back(half);
    }
    h->time_info_switches.fetch_add(1);
    if (h->on_switch) h->on_switch();
    return time;
  }
  static std::int32_t asio_message(std::int32_t selector, std::int32_t value, void*, double*) {
    test_host* h = current();
    switch (selector) {
      case kAsioSelectorSupported: return value == kAsioResetRequest && h->supports_reset ? 1 : 0;
      case kAsioSupportsTimeInfo: return h->supports_time_info ? 1 : 0;
      case kAsioResetRequest:
        h->reset_requests.fetch_add(1);
        if (h->on_reset_request) h->on_reset_request();
        return 1;
      default: return 0;
    }
  }
};

}  // namespace ruasio_test
