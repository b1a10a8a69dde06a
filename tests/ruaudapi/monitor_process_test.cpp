// The reset monitor's named objects across real processes: watchers in
// child processes are told of a reset once each, the starter is not, and a
// mutex holder that dies leaves the mutex abandoned but usable.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruaudapi/device_reset_monitor.h"
#include "tests/ruaudapi/reset_helpers.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace ruaudapi_test {
namespace {

using namespace std::chrono_literals;

// A forked child: runs body after the parent's go, reports its result as
// the exit code.
class child {
 public:
  explicit child(std::function<int(int go_fd)> body) {
    if (pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(go_[1]);
      _exit(body(go_[0]));
    }
    close(go_[0]);
  }
  ~child() { finish(); }
  void go() {
    char byte = 1;
    (void)!write(go_[1], &byte, 1);
  }
  // The child's exit code, or -1.
  int finish() {
    if (pid_ <= 0) return result_;
    go();
    close(go_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    result_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
  }

 private:
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  int result_ = -1;
};

// Watches until told to end; answers the number of resets it was told of.
int watch_until_go(int go_fd) {
  counting_handler handler;
  DeviceResetMonitor monitor;
  if (monitor.set_handler(&handler) != 0) return 100;
  char byte = 0;
  if (read(go_fd, &byte, 1) != 1) return 101;
  std::this_thread::sleep_for(20ms);
  const int calls = handler.calls;
  monitor.stop();
  return calls;
}

using MonitorProcessTest = yelt::test::MachineTest;

TEST_F(MonitorProcessTest, ChildWatchersAreToldOnceAndTheStarterHearsTheNextReset) {
  // Children are forked before this process starts threads of its own.
  child b(watch_until_go), c(watch_until_go);
  child d([](int go_fd) {
    char byte = 0;
    if (read(go_fd, &byte, 1) != 1) return 2;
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
  child holder([](int go_fd) {
    DeviceResetMonitor monitor;
    if (monitor.acquire() != 0) return 1;
    char byte = 0;
    if (read(go_fd, &byte, 1) != 1) return 2;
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
