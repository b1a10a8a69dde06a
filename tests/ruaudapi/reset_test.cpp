// Staged resets across simulated processes: who is told, the mutex that
// keeps opens and resets apart, the busy first stage, and handlers that
// close their own device.

#include <atomic>
#include <chrono>
#include <thread>

#include "common/records.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruaudapi/device_reset_monitor.h"
#include "tests/ruaudapi/api_fixture.h"
#include "tests/ruaudapi/reset_helpers.h"
#include "tests/support/clock_fixture.h"

namespace ruaudapi_test {
namespace {

using namespace std::chrono_literals;

// A program with one device object of its own.
struct program {
  explicit program(const char* name) : process(name) {}
  ~program() {
    platform::process_scope scope(process);
    device.reset();
  }
  int open(const std::string& path, DeviceNotificationHandler* with) {
    platform::process_scope scope(process);
    device.reset(create_usb_audio_device());
    return device->open(path.c_str(), common::client_id_string, with);
  }
  int reset() {
    platform::process_scope scope(process);
    return device->initiate_reset();
  }
  platform::simulated_process process;
  counting_handler handler;
  device_ptr device;
};

class ResetTest : public ApiTest {
 protected:
  std::vector<std::string> device_log() { return kernel_device->log; }
  void clear_log() { kernel_device->log.clear(); }
};

TEST_F(ResetTest, OtherProcessesAreToldOnceAndTheStarterKeepsWatching) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B"), c("C");
  ASSERT_EQ(a.open(paths[0], &a.handler), 0);
  ASSERT_EQ(b.open(paths[0], &b.handler), 0);
  ASSERT_EQ(c.open(paths[1], &c.handler), 0);
  ASSERT_TRUE(watchers_waiting(3));
  clear_log();

  ASSERT_EQ(a.reset(), 0);
  EXPECT_EQ(device_log(), (std::vector<std::string>{"stop@1", "stop@2", "start@3"}));
  ASSERT_TRUE(eventually([&] { return b.handler.calls == 1 && c.handler.calls == 1; }))
      << a.handler.calls << b.handler.calls << c.handler.calls;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(a.handler.calls, 0);

  // B's watcher reported and ended; A's still watches and hears C's reset.
  ASSERT_TRUE(watchers_waiting(1));
  ASSERT_EQ(c.reset(), 0);
  ASSERT_TRUE(eventually([&] { return a.handler.calls == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(b.handler.calls, 1);
  EXPECT_EQ(c.handler.calls, 1);
}

// Holds every watcher started while it lives before its first wait, until
// let go (at the latest when it ends).
class held_watchers {
 public:
  held_watchers() {
    DeviceResetMonitor::set_before_first_wait([this] {
      held_ = true;
      while (!go_) std::this_thread::sleep_for(1ms);
    });
  }
  ~held_watchers() {
    DeviceResetMonitor::set_before_first_wait(nullptr);
    let_go();
  }
  bool held() const { return held_; }
  void let_go() { go_ = true; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> go_{false};
};

TEST_F(ResetTest, WatcherNotYetWaitingStillHearsAResetStartedMeanwhile) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B");
  ASSERT_EQ(a.open(paths[0], &a.handler), 0);
  ASSERT_TRUE(watchers_waiting(1));
  held_watchers hold;
  ASSERT_EQ(b.open(paths[0], &b.handler), 0);
  ASSERT_TRUE(eventually([&] { return hold.held(); }));

  // A's reset sets the event and A's own watcher clears it again, all
  // before B's watcher reaches its wait.
  ASSERT_EQ(a.reset(), 0);
  ASSERT_TRUE(eventually(reset_event_is_clear));
  hold.let_go();
  EXPECT_TRUE(eventually([&] { return b.handler.calls == 1; }));
  EXPECT_EQ(a.handler.calls, 0);
}

TEST_F(ResetTest, ResetWithoutAHandlerStillTellsTheOthers) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B");
  ASSERT_EQ(a.open(paths[0], nullptr), 0);
  ASSERT_EQ(b.open(paths[0], &b.handler), 0);
  ASSERT_TRUE(watchers_waiting(1));
  ASSERT_EQ(a.reset(), 0);
  EXPECT_TRUE(eventually([&] { return b.handler.calls == 1; }));
}

TEST_F(ResetTest, DeviceWithoutAHandlerIsNeverTold) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B"), c("C");
  ASSERT_EQ(a.open(paths[0], &a.handler), 0);
  ASSERT_EQ(b.open(paths[0], nullptr), 0);
  ASSERT_EQ(c.open(paths[0], &c.handler), 0);
  {
    platform::process_scope scope(c.process);
    c.device->close();  // its watcher ends with it
  }
  ASSERT_TRUE(watchers_waiting(1));
  ASSERT_EQ(b.reset(), 0);
  ASSERT_TRUE(eventually([&] { return a.handler.calls == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(b.handler.calls, 0);
  EXPECT_EQ(c.handler.calls, 0);
}

TEST_F(ResetTest, BusyFirstStageMeansAnotherResetFinishesTheJob) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), other("other");
  ASSERT_EQ(a.open(paths[0], &a.handler), 0);
  ASSERT_EQ(other.open(paths[1], nullptr), 0);
  clear_log();
  // Another session has begun a reset (stage 1 only).
  common::reset_request stage{common::reset_op_run_stage, 1};
  int returned = 0;
  {
    platform::process_scope scope(other.process);
    ASSERT_EQ(other.device->ctrl(static_cast<int>(0x80000000u | common::ctrl_reset), &stage, 8, returned), 0);
  }
  const std::int64_t before = platform::the_clock().now();
  EXPECT_EQ(a.reset(), 0);
  EXPECT_GE(platform::the_clock().now() - before, 1000 * platform::ticks_per_ms);
  EXPECT_EQ(device_log(), (std::vector<std::string>{"stop@1"}));  // A ran no further stage
}

TEST_F(ResetTest, KernelFinishesTheResetOfAProgramThatDies) {
  yelt::test::ScopedScaledClock fast(20);
  program owner("owner");
  ASSERT_EQ(owner.open(paths[0], nullptr), 0);
  {
    platform::process_scope scope(owner.process);
    ASSERT_EQ(owner.device->set_samplerate(static_cast<int>(common::rate_bit_48000)), ruapi_error_reset_needed);
    common::reset_request stage{common::reset_op_run_stage, 1};
    int returned = 0;
    ASSERT_EQ(owner.device->ctrl(static_cast<int>(0x80000000u | common::ctrl_reset), &stage, 8, returned), 0);
  }
  clear_log();
  owner.process.end();  // the program dies between its stages
  EXPECT_EQ(device_log(), (std::vector<std::string>{"stop@2", "start@3"}));
  EXPECT_EQ(kernel_device->current_reset_stage(), 0u);
  ASSERT_NE(kernel_device->audio_engine(), nullptr);
  EXPECT_TRUE(kernel_device->audio_engine()->streaming);
  EXPECT_EQ(kernel_device->audio_engine()->current_rate(), 48000u);
  // Another program finds the device at the new rate.
  program next("next");
  ASSERT_EQ(next.open(paths[0], nullptr), 0);
  platform::process_scope scope(next.process);
  EXPECT_EQ(next.device->get_samplerate(), static_cast<int>(common::rate_bit_48000));
}

TEST_F(ResetTest, ClosedObjectAnswers1200) {
  device_ptr device(create_audio_device());
  EXPECT_EQ(device->initiate_reset(), ruapi_error_not_open);
}

TEST_F(ResetTest, HandlerMayCloseItsOwnDevice) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B");
  ASSERT_EQ(a.open(paths[0], nullptr), 0);
  ASSERT_EQ(b.open(paths[0], &b.handler), 0);
  // The handler rebuilds its device objects: the old one is closed on the
  // watcher thread itself.
  b.handler.action = [&] { b.device->close(); };
  ASSERT_TRUE(watchers_waiting(1));
  ASSERT_EQ(a.reset(), 0);
  ASSERT_TRUE(eventually([&] { return b.handler.calls == 1; }));
  EXPECT_FALSE(b.device->is_open());
  EXPECT_EQ(b.open(paths[0], nullptr), 0);
}

TEST_F(ResetTest, OpenWaitsForTheResetMutexAndGivesUpAfterFiveSeconds) {
  yelt::test::ScopedVirtualClock clock;
  platform::simulated_process holder_process("holder");
  auto holder = std::make_unique<DeviceResetMonitor>();
  {
    platform::process_scope scope(holder_process);
    ASSERT_EQ(holder->acquire(), 0);
  }
  program a("A");
  std::atomic<int> result{-1};
  std::thread opener([&] { result = a.open(paths[0], &a.handler); });
  clock.advance_ms(4900);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result, -1);  // still waiting
  ASSERT_TRUE(eventually([&] {
    clock.advance_ms(50);
    return result != -1;
  }));
  opener.join();
  EXPECT_EQ(result, ruapi_error_reset_mutex_timeout);
  EXPECT_FALSE(a.device->is_open());

  // Once the holder lets go, an open goes through.
  {
    platform::process_scope scope(holder_process);
    holder->release();
  }
  std::thread second([&] { result = a.open(paths[0], &a.handler); });
  second.join();
  EXPECT_EQ(result, 0);
  platform::process_scope scope(holder_process);
  holder.reset();
}

TEST_F(ResetTest, OpenDuringAResetWaitsForItsEnd) {
  // Slowly scaled: the open's 5 s wait for the mutex must outlast the reset
  // also on a loaded machine.
  yelt::test::ScopedScaledClock fast(2);
  program a("A"), b("B");
  ASSERT_EQ(a.open(paths[0], nullptr), 0);
  std::thread resetter([&] { a.reset(); });
  ASSERT_TRUE(eventually(reset_mutex_is_held));
  // The reset's last stage runs under the reset mutex, so an open that
  // waited for the mutex finds it done.
  int resets_done_at_open = -1;
  std::thread opener([&] {
    EXPECT_EQ(b.open(paths[1], nullptr), 0);
    resets_done_at_open = kernel_device->completed_resets.load();
  });
  resetter.join();
  opener.join();
  EXPECT_EQ(resets_done_at_open, 1);
}

TEST_F(ResetTest, CloseWaitsForAHandlerStillRunning) {
  yelt::test::ScopedScaledClock fast(20);
  program a("A"), b("B");
  std::atomic<bool> in_handler{false};
  std::atomic<bool> let_go{false};
  b.handler.action = [&] {
    in_handler = true;
    while (!let_go) std::this_thread::sleep_for(1ms);
  };
  ASSERT_EQ(a.open(paths[0], nullptr), 0);
  ASSERT_EQ(b.open(paths[0], &b.handler), 0);
  ASSERT_TRUE(watchers_waiting(1));
  ASSERT_EQ(a.reset(), 0);
  ASSERT_TRUE(eventually([&] { return in_handler.load(); }));

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    platform::process_scope scope(b.process);
    b.device->close();
    closed = true;
  });
  // 300 ms here are 6 s of the device's time: a close that gave up on the
  // watcher after a bounded wait would be done by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(closed);
  let_go = true;
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(b.handler.calls, 1);
}

}  // namespace
}  // namespace ruaudapi_test
