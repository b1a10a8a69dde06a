// Host calls racing the listeners' calls on their own threads, for
// ThreadSanitizer: the driver's one lock keeps its states and its buffer
// thread consistent, and a listener's stop never waits for itself.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/ruasio/driver_fixture.h"

namespace ruasio_test {
namespace {

TEST_F(DriverTest, HostCallsRaceTheListeners) {
  auto driver = make_driver();
  bring_to(driver->driver, 2);
  AsioDriver* raw = driver->driver;
  std::atomic<bool> done{false};
  std::vector<std::thread> listeners;
  listeners.emplace_back([&] {
    while (!done) raw->on_setting_changed(asio_setting_buffer_size);
  });
  listeners.emplace_back([&] {
    while (!done) {
      raw->on_device_reset();
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 40; ++round) {
    const ASIOError started = raw->start();
    EXPECT_TRUE(started == ASE_OK || started == ASE_NotPresent);
    engine->script({0, 0});
    EXPECT_EQ(raw->stop(), ASE_OK);
    if (round % 10 == 9) {
      EXPECT_EQ(raw->disposeBuffers(), ASE_OK);
      ASSERT_EQ(create_buffers(raw), ASE_OK);
    }
  }
  done = true;
  for (auto& t : listeners) t.join();
  EXPECT_EQ(raw->stop(), ASE_OK);
  EXPECT_EQ(raw->state(), 2);
  EXPECT_GT(host.reset_requests.load(), 0);
}

}  // namespace
}  // namespace ruasio_test
