// Calls on one handle from several threads, with processing on a real
// worker thread and removal racing the calls.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ks/pnp_manager.h"
#include "platform/user/ks_client.h"
#include "tests/platform/ks/test_driver.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace ks;

// Builds a machine whose worker runs pin processing on its own thread, loads the test driver and
// plugs one device; the driver log is process-wide, so it is cleared first.
class KsThreaded : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ks_test::log().reset();
    machine_ = std::make_unique<pnp_manager>(ks_worker::mode::threaded);
    ASSERT_EQ(machine_->load_driver(ks_test::service_name, ks_test::driver_entry), status_success);
    ASSERT_EQ(machine_->plug(ks_test::test_device()), status_success);
  }
  void TearDown() override { machine_.reset(); }
  std::unique_ptr<pnp_manager> machine_;
};

TEST_F(KsThreaded, FramesAndPropertiesFromSeveralThreadsOnOneHandle) {
  user::ks_client client;
  // The filter and pin must be open and running before the threads start, since frames pushed to a
  // pin that is not running are not processed.
  ASSERT_EQ(client.open_filter(user::ks_interface_paths(category_render).at(0)), 0u);
  ASSERT_EQ(client.open_pin(ks_test::render_pin, user::ks_pcm_format(2, 48000, 16, 16)), 0u);
  ASSERT_EQ(client.set_state(ks_state::run), 0u);

  constexpr int frames = 200;
  std::vector<std::uint64_t> tokens(frames);
  std::thread pusher([&] {
    // Each of the 200 frames is one byte holding its index, so the order of the rendered bytes
    // shows the order of processing.
    for (int i = 0; i < frames; ++i) client.push({static_cast<std::uint8_t>(i)}, &tokens[i]);
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 3; ++t) {
    askers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        const ks_test::echo_property request{
            {ks_test::test_property_set, ks_test::echo_status_item, property_type_get}, status_success, 4};
        std::uint8_t data[4] = {};
        // echo_status adds 1 to every byte of the zeroed buffer, so any byte other than 1 means
        // the request was mixed up with another thread's.
        if (client.property(&request, sizeof(request), data, 4, nullptr) != 0 || data[0] != 1) ++failures;
      }
    });
  }
  pusher.join();
  for (auto& thread : askers) thread.join();
  // Lets the worker finish any frames still queued once the threads are done, before the frames
  // are collected.
  machine_->run_pending();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < frames; ++i) EXPECT_EQ(client.collect(tokens[i], nullptr), 0u);
  // The log mutex is held while reading because the worker thread appends to rendered under the
  // same lock.
  std::lock_guard lock(ks_test::log().mutex);
  ASSERT_EQ(ks_test::log().rendered.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) EXPECT_EQ(ks_test::log().rendered[i], static_cast<std::uint8_t>(i));
}

TEST_F(KsThreaded, SurpriseRemovalRacingRequestsNeverReachesAFreedDevice) {
  const std::string path = user::ks_interface_paths(category_render).at(0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&] {
      while (!stop) {
        user::ks_client client;
        // After the removal the open fails, so the loop retries until stop is set.
        if (client.open_filter(path) != 0) continue;
        const ks_test::echo_property request{
            {ks_test::test_property_set, ks_test::echo_status_item, property_type_get}, status_success, 4};
        std::uint8_t data[4] = {};
        client.property(&request, sizeof(request), data, 4, nullptr);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(machine_->surprise_remove(ks_test::device_instance_default), status_success);
  stop = true;
  for (auto& thread : users) thread.join();
  EXPECT_TRUE(ks_test::log().called("remove"));
  // Both counters reach 0 only when every filter context was closed and the device bag freed the
  // device context.
  EXPECT_EQ(ks_test::log().device_contexts, 0);
  EXPECT_EQ(ks_test::log().open_filter_contexts, 0);
}

}  // namespace
