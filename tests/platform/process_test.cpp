/*
 * Tests the simulated process layer: per-process handle tables holding shared references, process
 * end, process_scope and platform::thread carrying the current process into new threads, and
 * thread ids that come from the system, including after fork. The counted type makes object
 * lifetime a visible integer, so the tests can assert which references are still held.
 */
#include "platform/core/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/core/thread.h"
#include "tests/support/clock_fixture.h"

namespace {

// Counts live instances so a test sees when the last handle let go.
struct counted : platform::handle_object {
  // Keeps a reference to the caller's counter, so the counter must outlive every instance;
  // construction and destruction each move it by one.
  explicit counted(int& live) : live_(live) { ++live_; }
  ~counted() override { --live_; }
  int& live_;
};

TEST(HandleTable, HandlesAreSmallPerProcessIntegersThatHoldOneReference) {
  int live = 0;
  platform::simulated_process a("a");
  platform::simulated_process b("b");
  const platform::handle ha = a.handles().insert(std::make_shared<counted>(live));
  auto shared = b.handles().get(b.handles().insert(std::make_shared<counted>(live)));
  ASSERT_NE(ha, platform::null_handle);
  EXPECT_LT(ha, 0x100u);
  EXPECT_EQ(live, 2);
  // The same value names nothing, or something else, in another process.
  EXPECT_EQ(a.handles().get(ha + 4), nullptr);
  EXPECT_TRUE(a.handles().close(ha));
  EXPECT_FALSE(a.handles().close(ha));
  EXPECT_EQ(live, 1);
  // Ending b empties its table, but the object survives because get handed out its own shared
  // reference, which the test still holds.
  b.end();
  EXPECT_EQ(live, 1);  // still referenced here
  shared.reset();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(a.handles().get(0), nullptr);
  EXPECT_EQ(a.handles().get(3), nullptr);
}

TEST(SimulatedProcess, EndClosesHandlesThenRunsEndActionsOnce) {
  int live = 0;
  std::vector<std::string> order;
  platform::simulated_process p("p");
  p.handles().insert(std::make_shared<counted>(live));
  p.add_end_action([&] { order.push_back("first:" + std::to_string(live)); });
  const uint64_t removed = p.add_end_action([&] { order.push_back("removed"); });
  p.add_end_action([&] { order.push_back("second"); });
  p.remove_end_action(removed);
  p.end();
  p.end();
  // End actions run newest first and only after the handles are closed: the first action already
  // sees live at 0, the removed action never runs, and the second end call adds nothing.
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first:0"}));
  EXPECT_TRUE(p.ended());
  // Once the process has ended it refuses new end actions and returns 0 instead of an id.
  EXPECT_EQ(p.add_end_action([] {}), 0u);
}

TEST(SimulatedProcess, ScopesAndThreadsActForTheirProcess) {
  platform::simulated_process p("client");
  EXPECT_EQ(&platform::current_process(), &platform::simulated_process::real());
  {
    platform::process_scope scope(p);
    EXPECT_EQ(&platform::current_process(), &p);
    platform::simulated_process* seen = nullptr;
    platform::thread t;
    ASSERT_TRUE(t.start("worker", [&] { seen = &platform::current_process(); }));
    ASSERT_TRUE(t.wait_for_end(platform::infinite_ms));
    EXPECT_EQ(seen, &p);
  }
  EXPECT_EQ(&platform::current_process(), &platform::simulated_process::real());
}

TEST(Thread, WaitForEndTimesOutOnTheClockAndJoinsOnceSignalled) {
  yelt::test::ScopedVirtualClock virtual_clock;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  platform::thread t;
  ASSERT_TRUE(t.start("blocked", [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stop; });
  }, platform::thread_priority::time_critical));
  EXPECT_FALSE(t.start("again", [] {}));
  // With a zero limit the wait returns at once, because the worker is still blocked on the
  // condition variable.
  EXPECT_FALSE(t.wait_for_end(0));
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  EXPECT_TRUE(t.wait_for_end(platform::infinite_ms));
  EXPECT_TRUE(t.ended());
  EXPECT_NE(t.id(), 0u);
}

// The id is asked of the system once per thread; a forked child's thread
// answers its own, not the parent's.
TEST(Thread, CurrentIdIsTheSystemsAlsoInAForkedChild) {
  const std::uint32_t parent = platform::current_thread_id();
  EXPECT_EQ(parent, static_cast<std::uint32_t>(gettid()));
  EXPECT_EQ(platform::current_thread_id(), parent);
  std::uint32_t other = 0;
  std::thread([&] { other = platform::current_thread_id(); }).join();
  EXPECT_NE(other, parent);
  const pid_t child = fork();
  // In the child, the thread that called fork must report the child's own gettid, not the
  // parent's; the exit code carries that result back to the parent.
  if (child == 0) _exit(platform::current_thread_id() == static_cast<std::uint32_t>(gettid()) ? 0 : 1);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
