// The reset monitor's named objects across real processes: watchers in
// child processes are told of a reset once each, the starter is not, and a
// mutex holder that dies leaves the mutex abandoned but usable.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruaudapi/device_reset_monitor.h"
#include "tests/ruaudapi/reset_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace ruaudapi_test {
namespace {

using namespace std::chrono_literals;

using yelt::test::child_process;

// Watches until told to end; answers the number of resets it was told of.
int watch_until_go(child_process::link& parent) {
  counting_handler handler;
  DeviceResetMonitor monitor;
  if (monitor.set_handler(&handler) != 0) return 100;
  if (!parent.wait_for_go()) return 101;
  std::this_thread::sleep_for(20ms);
  const int calls = handler.calls;
  monitor.stop();
  return calls;
}

using MonitorProcessTest = yelt::test::MachineTest;

TEST_F(MonitorProcessTest, ChildWatchersAreToldOnceAndTheStarterHearsTheNextReset) {
  // Children are forked before this process starts threads of its own.
  child_process b(watch_until_go), c(watch_until_go);
  child_process d([](child_process::link& parent) {
    if (!parent.wait_for_go()) return 2;
    DeviceResetMonitor other;
    if (other.acquire() != 0) return 1;
    const int announced = other.announce_reset();
    other.release();
    return announced;
  });
  counting_handler handler;
  DeviceResetMonitor starter;
  ASSERT_EQ(starter.set_handler(&handler), 0);
  ASSERT_TRUE(watchers_waiting(3));

  ASSERT_EQ(starter.acquire(), 0);
  ASSERT_EQ(starter.announce_reset(), 0);
  starter.release();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.finish(), 1);
  EXPECT_EQ(c.finish(), 1);
  EXPECT_EQ(handler.calls, 0);

  // A reset started by another process reaches the starter's watcher.
  ASSERT_TRUE(watchers_waiting(1));
  EXPECT_EQ(d.finish(), 0);
  EXPECT_TRUE(eventually([&] { return handler.calls == 1; }));
}

TEST_F(MonitorProcessTest, HolderThatDiesLeavesTheMutexUsable) {
  child_process holder([](child_process::link& parent) {
    DeviceResetMonitor monitor;
    if (monitor.acquire() != 0) return 1;
    if (!parent.wait_for_go()) return 2;
    _exit(0);  // dies holding the mutex
  });
  // While the child holds it, the parent gives up after 5 s on the clock.
  DeviceResetMonitor waiting;
  ASSERT_TRUE(eventually(reset_mutex_is_held));
  {
    yelt::test::ScopedScaledClock fast(50);
    EXPECT_EQ(waiting.acquire(), static_cast<int>(platform::wait_timeout));
  }

  EXPECT_EQ(holder.finish(), 0);
  DeviceResetMonitor next;
  EXPECT_EQ(next.acquire(), 0);  // abandoned counts as taken
  next.release();
  EXPECT_EQ(waiting.acquire(), 0);
  waiting.release();
}

}  // namespace
}  // namespace ruaudapi_test
