// The settings channel across real processes, in real time: watchers in
// other processes hear a write once each, a hard reset stores nothing, a
// writer gives up on a mutex another process holds, and a holder that is
// killed leaves the mutex to the next writer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_settings_channel.h"
#include "tests/ruasio/settings_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

using namespace std::chrono_literals;
using yelt::test::child_process;

// Listens until the parent's go, reporting "call <index>" as calls come and
// "calls <list>" at the end.
int watch_and_report(child_process::link& parent) {
  AsioSettingsChannel channel;
  recording_listener listener;
  listener.action = [&](int index) { parent.report("call " + std::to_string(index)); };
  channel.start_watcher(&listener);
  if (!parent.wait_for_go()) return 1;
  std::this_thread::sleep_for(50ms);  // room for a second, unwanted call
  channel.stop_watcher();
  parent.report("calls " + joined(listener.calls()));
  return 0;
}

// Writes once on the parent's go and reports the answer.
std::function<int(child_process::link&)> write_on_go(int index, std::uint32_t value) {
  return [index, value](child_process::link& parent) {
    AsioSettingsChannel channel;
    if (!parent.wait_for_go()) return 1;
    parent.report(std::to_string(channel.write(index, value)));
    return 0;
  };
}

using SettingsProcessTest = yelt::test::MachineTest;

// Two watcher processes and a writer process; the writer writes on go,
// after both watchers wait, and each watcher must hear it once.
class WritePair {
 public:
  WritePair(int index, std::uint32_t value)
      : b_(watch_and_report), c_(watch_and_report), writer_(write_on_go(index, value)), index_(index) {}

  void write_and_expect_each_told_once() {
    ASSERT_TRUE(watchers_waiting(2));
    writer_.go();
    EXPECT_EQ(writer_.next_report(), "0");
    const std::string index = std::to_string(index_);
    EXPECT_EQ(b_.next_report(), "call " + index);
    EXPECT_EQ(c_.next_report(), "call " + index);
    b_.go();
    c_.go();
    EXPECT_EQ(b_.next_report(), "calls " + index);
    EXPECT_EQ(c_.next_report(), "calls " + index);
    EXPECT_EQ(b_.finish(), 0);
    EXPECT_EQ(c_.finish(), 0);
    EXPECT_EQ(writer_.finish(), 0);
  }

 private:
  child_process b_, c_, writer_;
  int index_;
};

TEST_F(SettingsProcessTest, AWriteReachesTheWatchersOfTwoOtherProcessesOnceEach) {
  WritePair processes(asio_setting_buffer_size, 120);
  ASSERT_TRUE(create_asio_driver_key());
  processes.write_and_expect_each_told_once();
  // Another process reads the value at once, without a lock.
  AsioSettingsChannel reader;
  EXPECT_EQ(reader.read(asio_setting_buffer_size), 120u);
}

TEST_F(SettingsProcessTest, AHardResetCallsIndexFourAloneAndStoresNothing) {
  WritePair processes(asio_setting_hard_reset, 123);
  ASSERT_TRUE(create_asio_driver_key());
  processes.write_and_expect_each_told_once();
  EXPECT_EQ(asio_value_count(), 0);
}

TEST_F(SettingsProcessTest, AHeldMutexTimesTheWriterOutAndAKilledHolderFreesIt) {
  child_process watcher(watch_and_report);
  child_process holder([](child_process::link& parent) {
    platform::handle mutex = 0;
    if (platform::objects::create_mutex(AsioSettingsChannel::mutex_name(), false, mutex) != platform::status_success)
      return 1;
    if (!parent.wait_for_go()) return 2;
    if (platform::objects::wait_one(mutex, platform::infinite_ms) != platform::wait_signalled_0) return 3;
    parent.report("held");
    parent.wait_for_go();  // killed before
    return 0;
  });
  ASSERT_TRUE(create_asio_driver_key());
  AsioSettingsChannel channel;
  ASSERT_TRUE(watchers_waiting(1));
  holder.go();
  ASSERT_EQ(holder.next_report(), "held");

  // Held for longer than the writer waits (1 s): nothing stored or announced.
  EXPECT_EQ(channel.write(asio_setting_buffer_size, 80), 1);
  EXPECT_EQ(channel.read(asio_setting_buffer_size), 50u);

  // The holder dies holding it; the next writer takes the abandoned mutex.
  holder.kill();
  EXPECT_EQ(holder.finish(), -1);
  EXPECT_EQ(channel.write(asio_setting_buffer_size, 80), 0);
  EXPECT_EQ(channel.read(asio_setting_buffer_size), 80u);
  EXPECT_EQ(watcher.next_report(), "call 1");
  watcher.go();
  EXPECT_EQ(watcher.next_report(), "calls 1");
}

}  // namespace
}  // namespace ruasio_test
