// A wait without a time limit sleeps until what it waits for happens: the
// blocked thread is not woken in between, whichever layer it waits in and
// whichever process it runs in. Read from the kernel's count of the
// thread's voluntary sleeps over a span while nothing is signalled.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/core/thread.h"
#include "platform/objects/objects.h"
#include "platform/user/window_table.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace obj = platform::objects;
namespace pu = platform::user;
using platform::handle;
using platform::infinite_ms;
using platform::status_success;
using platform::wait_signalled_0;
using yelt::test::child_process;
using yelt::test::eventually;

class QuietWaits : public yelt::test::MachineTest {
 protected:
  void TearDown() override { platform::simulated_process::real().handles().take_all(); }
};

// A field of /proc/<pid>/task/<tid>/status, or nothing.
std::optional<std::string> statusField(pid_t pid, pid_t tid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  return std::nullopt;
}

// The times the thread woke during the span, counted once it sleeps; a
// slept wait with a time limit wakes at every limit. Nothing when the
// thread cannot be read.
std::optional<long> wakesWhileAsleep(pid_t pid, pid_t tid) {
  const auto asleep = [&] {
    const auto state = statusField(pid, tid, "State");
    return state && state->find('S') != std::string::npos;
  };
  if (!eventually(asleep)) return std::nullopt;
  const auto before = statusField(pid, tid, "voluntary_ctxt_switches");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto after = statusField(pid, tid, "voluntary_ctxt_switches");
  if (!before || !after) return std::nullopt;
  return std::stol(*after) - std::stol(*before);
}

// Wakes it sees when it looks at a changed object or ends its wait are
// counted once it is released; one spare allows for a look on the way in.
constexpr long kSpareWakes = 1;

TEST_F(QuietWaits, ABlockedWaiterSleepsUntilItsObjectChanges) {
  struct quiet_case {
    const char* what;
    std::function<void()> wait;     // blocks without a time limit
    std::function<void()> release;  // ends that wait
  };
  handle event = 0, other = 0, semaphore = 0, go = 0;
  ASSERT_EQ(obj::create_event("", obj::event_reset::automatic, false, event), status_success);
  ASSERT_EQ(obj::create_event("", obj::event_reset::manual, false, other), status_success);
  ASSERT_EQ(obj::create_semaphore("", 0, 1, semaphore), status_success);
  ASSERT_EQ(obj::create_event("", obj::event_reset::manual, false, go), status_success);
  const pu::window_handle window = pu::create_window("Quiet", "");
  ASSERT_NE(window, 0u);
  platform::thread ending;
  const quiet_case cases[] = {
      {"an event", [&] { EXPECT_EQ(obj::wait_one(event, infinite_ms), wait_signalled_0); },
       [&] { obj::set_event(event); }},
      {"any of an event and a semaphore",
       [&] {
         const handle both[] = {other, semaphore};
         EXPECT_EQ(obj::wait_any(both, infinite_ms), wait_signalled_0 + 1);
       },
       [&] { obj::release_semaphore(semaphore, 1); }},
      {"a window's message loop",
       [&] {
         pu::posted_message message;
         EXPECT_TRUE(pu::get_message(window, message, infinite_ms));
       },
       [&] { pu::post_message(window, 0x0400, 0, 0); }},
      {"a thread's end",
       [&] {
         ASSERT_TRUE(ending.start("quiet", [&] { obj::wait_one(go, infinite_ms); }));
         EXPECT_TRUE(ending.wait_for_end(infinite_ms));
       },
       [&] { obj::set_event(go); }},
  };
  for (const quiet_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> released{false};
    std::thread waiter([&] {
      tid = gettid();
      c.wait();
      released = true;
    });
    ASSERT_TRUE(eventually([&] { return tid.load() != 0; }));
    const auto wakes = wakesWhileAsleep(getpid(), tid);
    c.release();
    waiter.join();
    ASSERT_TRUE(wakes.has_value());
    EXPECT_LE(*wakes, kSpareWakes) << "woken with nothing to take";
    EXPECT_TRUE(released);
  }
  pu::destroy_window(window);
}

TEST_F(QuietWaits, AWaiterInAnotherProcessSleepsUntilTheSet) {
  handle event = 0;
  ASSERT_EQ(obj::create_event("quiet", obj::event_reset::automatic, false, event), status_success);
  child_process child([](child_process::link& link) {
    handle opened = 0;
    if (obj::open_event("quiet", opened) != status_success) return 1;
    link.report(std::to_string(gettid()));
    return obj::wait_one(opened, infinite_ms) == wait_signalled_0 ? 0 : 2;
  });
  const auto tid = child.next_report();
  ASSERT_TRUE(tid.has_value());
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(event) == 1; }));
  const auto wakes = wakesWhileAsleep(child.pid(), std::stoi(*tid));
  ASSERT_EQ(obj::set_event(event), status_success);
  EXPECT_EQ(child.finish(), 0);
  ASSERT_TRUE(wakes.has_value());
  EXPECT_LE(*wakes, kSpareWakes) << "woken with nothing to take";
}

TEST_F(QuietWaits, AWaiterWhoseProcessDiedTakesNoSetFromTheLiving) {
  // The dead process's waiter came first, so a set for one is meant for it.
  handle event = 0;
  ASSERT_EQ(obj::create_event("shared", obj::event_reset::automatic, false, event), status_success);
  child_process child([](child_process::link& link) {
    handle opened = 0;
    if (obj::open_event("shared", opened) != status_success) return 1;
    link.report("waiting");
    return obj::wait_one(opened, infinite_ms) == wait_signalled_0 ? 0 : 2;
  });
  ASSERT_EQ(child.next_report(), "waiting");
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(event) == 1; }));
  child.kill();
  EXPECT_EQ(child.finish(), -1);
  std::atomic<bool> released{false};
  std::thread living([&] {
    EXPECT_EQ(obj::wait_one(event, infinite_ms), wait_signalled_0);
    released = true;
  });
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(event) == 2; }));
  ASSERT_EQ(obj::set_event(event), status_success);
  const bool done = eventually([&] { return released.load(); }, std::chrono::seconds(10));
  if (!done) obj::set_event(event);  // frees the thread so that the test can end
  living.join();
  EXPECT_TRUE(done) << "the set went to the dead waiter";
}

}  // namespace
