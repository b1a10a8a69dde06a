// The settings channel inside one process: values and their defaults,
// which event a write sets, the watcher's start and stop, and stopping it
// while the listener runs or from inside the listener.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "common/product_identity.h"
#include "platform/objects/objects.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_settings_channel.h"
#include "tests/ruasio/settings_helpers.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

using namespace std::chrono_literals;
using SettingsChannelTest = yelt::test::MachineTest;

// True when another thread can take the settings mutex now.
bool settings_mutex_is_free() {
  // The check runs on a thread of its own, so it answers whether a thread other than the test's
  // can take the mutex. The wait has a timeout of 0, so it never blocks. A mutex that it did take
  // is released at once, which leaves the mutex as it was found. If the mutex cannot be opened,
  // the answer is false.
  bool free = false;
  std::thread([&] {
    platform::handle mutex = 0;
    if (platform::objects::open_mutex(AsioSettingsChannel::mutex_name(), mutex) != platform::status_success) return;
    free = platform::objects::wait_one(mutex, 0) == platform::wait_signalled_0;
    if (free) platform::objects::release_mutex(mutex);
    platform::close_handle(mutex);
  }).join();
  return free;
}

TEST_F(SettingsChannelTest, ValuesReadBackAndMissingOnesReadTheirDefaults) {
  AsioSettingsChannel channel;
  // These are read before the driver key exists, so every index gives its default: 48000, 50, 512,
  // 0 and 0.
  const std::uint32_t defaults[] = {48000, 50, 512, 0, 0};
  for (int i = 0; i < asio_setting_count; ++i) EXPECT_EQ(channel.read(i), defaults[i]) << "index " << i;

  ASSERT_TRUE(create_asio_driver_key());
  const std::uint32_t values[] = {96000, 120, 256, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(channel.write(i, values[i]), 0) << "index " << i;
    EXPECT_EQ(channel.read(i), values[i]) << "index " << i;
  }
  // A write to the hard-reset index succeeds but stores nothing. It reads back 0, and the stored
  // value count stays at the four written above.
  EXPECT_EQ(channel.write(asio_setting_hard_reset, 7), 0);
  EXPECT_EQ(channel.read(asio_setting_hard_reset), 0u);
  EXPECT_EQ(asio_value_count(), 4);

  // A value of another type reads as the default.
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key,
                                   platform::registry::key_all_access, key.out()),
            0);
  // A string "120" stored under buffer_size does not read as 120: the read falls back to the
  // default of 50.
  ASSERT_EQ(platform::reg_set_string(key.get(), "buffer_size", "120"), 0);
  EXPECT_EQ(channel.read(asio_setting_buffer_size), 50u);
}

TEST_F(SettingsChannelTest, EachWriteWakesEveryWatcherWithItsIndexAlone) {
  ASSERT_TRUE(create_asio_driver_key());
  AsioSettingsChannel writer, driver_side, panel_side;
  recording_listener driver, panel;
  driver_side.start_watcher(&driver);
  panel_side.start_watcher(&panel);
  std::vector<int> expected;
  for (int i = 0; i < asio_setting_count; ++i) {
    // Both watchers must be waiting before each write. Otherwise a write could land while one of
    // them is still busy with the last announcement.
    ASSERT_TRUE(watchers_waiting(2));
    EXPECT_EQ(writer.write(i, 100u + static_cast<std::uint32_t>(i)), 0);
    expected.push_back(i);
    EXPECT_TRUE(eventually([&] { return driver.calls().size() == expected.size(); })) << "index " << i;
    EXPECT_TRUE(eventually([&] { return panel.calls().size() == expected.size(); })) << "index " << i;
  }
  // The pause gives any late or duplicate call time to arrive, so the exact comparisons below
  // would catch it.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(driver.calls(), expected);
  EXPECT_EQ(panel.calls(), expected);
}

TEST_F(SettingsChannelTest, AFailedStoreStillAnnouncesAndFreesTheMutex) {
  // No ASIO driver key: the store fails with the registry's code.
  AsioSettingsChannel writer, watching;
  recording_listener listener;
  watching.start_watcher(&listener);
  ASSERT_TRUE(watchers_waiting(1));
  // Without the key, the write returns the registry's not-found code. The listener still hears
  // index 1, the mutex is released, and the value reads as its default of 50.
  EXPECT_EQ(writer.write(asio_setting_buffer_size, 80), static_cast<int>(platform::registry::error_file_not_found));
  EXPECT_TRUE(eventually([&] { return listener.calls() == std::vector<int>{1}; }));
  EXPECT_TRUE(settings_mutex_is_free());
  EXPECT_EQ(writer.read(asio_setting_buffer_size), 50u);
}

TEST_F(SettingsChannelTest, UnknownIndexesAreRefusedWithoutAnnouncement) {
  ASSERT_TRUE(create_asio_driver_key());
  AsioSettingsChannel channel;
  recording_listener listener;
  channel.start_watcher(&listener);
  ASSERT_TRUE(watchers_waiting(1));
  // An index of -1 and asio_setting_count are both refused with 87, and reading an out-of-range
  // index gives 0. Because the listener's only call is for exclusive, the refused writes announced
  // nothing.
  EXPECT_EQ(channel.write(-1, 1), 87);
  EXPECT_EQ(channel.write(asio_setting_count, 1), 87);
  EXPECT_EQ(channel.read(asio_setting_count), 0u);
  EXPECT_EQ(channel.write(asio_setting_exclusive, 1), 0);  // marks the end of what was announced
  EXPECT_TRUE(eventually([&] { return !listener.calls().empty(); }));
  EXPECT_EQ(listener.calls(), std::vector<int>{asio_setting_exclusive});
  EXPECT_EQ(asio_value_count(), 1);
}

TEST_F(SettingsChannelTest, StartingTheWatcherForgetsEarlierAnnouncementsAndKeepsTheFirstListener) {
  ASSERT_TRUE(create_asio_driver_key());
  AsioSettingsChannel channel;
  // This write happens before any watcher exists. Passing a null listener then leaves the channel
  // not watching.
  EXPECT_EQ(channel.write(asio_setting_sample_rate, 44100), 0);  // nobody listens yet
  channel.start_watcher(nullptr);
  EXPECT_FALSE(channel.watching());

  recording_listener first, second;
  channel.start_watcher(&first);
  // A second start while the watcher runs changes nothing: only the first listener is called.
  channel.start_watcher(&second);
  ASSERT_TRUE(watchers_waiting(1));
  EXPECT_EQ(channel.write(asio_setting_buffer_size, 60), 0);
  EXPECT_TRUE(eventually([&] { return !first.calls().empty(); }));
  channel.stop_watcher();
  EXPECT_EQ(first.calls(), std::vector<int>{asio_setting_buffer_size});
  EXPECT_TRUE(second.calls().empty());

  // Stopped: a write calls nobody, and a new start listens again.
  EXPECT_EQ(channel.write(asio_setting_buffer_size, 70), 0);
  channel.start_watcher(&second);
  ASSERT_TRUE(watchers_waiting(1));
  EXPECT_EQ(channel.write(asio_setting_exclusive, 1), 0);
  EXPECT_TRUE(eventually([&] { return !second.calls().empty(); }));
  EXPECT_EQ(second.calls(), std::vector<int>{asio_setting_exclusive});
  EXPECT_EQ(first.calls(), std::vector<int>{asio_setting_buffer_size});
}

TEST_F(SettingsChannelTest, StopWaitsForTheListenerToReturn) {
  ASSERT_TRUE(create_asio_driver_key());
  auto channel = std::make_unique<AsioSettingsChannel>();
  recording_listener listener;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false}, returned{false};
  // The listener blocks until released and then sleeps 5 ms before it marks that it returned. If
  // stop_watcher did not wait for it, returned could still be false when the join finishes.
  listener.action = [&](int) {
    inside = true;
    released.wait();
    std::this_thread::sleep_for(5ms);
    returned = true;
  };
  channel->start_watcher(&listener);
  ASSERT_TRUE(watchers_waiting(1));
  EXPECT_EQ(channel->write(asio_setting_buffer_size, 90), 0);
  ASSERT_TRUE(eventually([&] { return inside.load(); }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    channel->stop_watcher();
    stopped = true;
  });
  // After 50 ms the stopper must still be blocked, because the listener has not been released yet.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped.load());
  release.set_value();
  stopper.join();
  EXPECT_TRUE(returned.load());
  // The listener may go now; the watcher is gone.
  channel.reset();
  EXPECT_TRUE(settings_event_gone(asio_setting_buffer_size));
}

TEST_F(SettingsChannelTest, StopFromInsideTheListenerDoesNotWaitForItself) {
  ASSERT_TRUE(create_asio_driver_key());
  auto channel = std::make_unique<AsioSettingsChannel>();
  recording_listener listener;
  std::promise<void> stop_returned;
  std::shared_future<void> stop_done = stop_returned.get_future().share();
  std::promise<void> owner_gone;
  std::shared_future<void> channel_destroyed = owner_gone.get_future().share();
  std::atomic<bool> returned{false};
  listener.action = [&](int) {
    // stop_watcher is called on the watcher's own thread. It has to return while the listener is
    // still running, which stop_done shows within 10 s.
    channel->stop_watcher();
    stop_returned.set_value();
    // The owner is destroyed while the listener still runs.
    channel_destroyed.wait();
    returned = true;
  };
  channel->start_watcher(&listener);
  ASSERT_TRUE(watchers_waiting(1));
  EXPECT_EQ(channel->write(asio_setting_hard_reset, 0), 0);
  ASSERT_EQ(stop_done.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(channel->watching());
  // The owner is destroyed while the listener is still blocked. Only after that is the listener
  // let go.
  channel.reset();
  owner_gone.set_value();

  // The watcher ends on its own and closes the last handles of the events.
  EXPECT_TRUE(eventually([] { return settings_event_gone(asio_setting_hard_reset); }));
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(listener.calls(), std::vector<int>{asio_setting_hard_reset});
}

}  // namespace
}  // namespace ruasio_test
