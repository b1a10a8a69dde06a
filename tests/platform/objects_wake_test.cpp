// Whom a change to an object wakes: only the threads blocked on that object,
// in any process; all of them for a manual-reset event, as many as can take
// it for the rest. Wakes are counted by the machine's arena.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/objects/arena.h"
#include "platform/objects/objects.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace obj = platform::objects;
using platform::handle;
using platform::status_success;
using platform::wait_signalled_0;
using platform::wait_timeout;
using yelt::test::child_process;
using yelt::test::eventually;

class ObjectWakes : public yelt::test::MachineTest {
 protected:
  uint64_t wakes() { return obj::arena::of_current_machine()->wakes_sent(); }
};

handle named_event(const std::string& name, obj::event_reset reset = obj::event_reset::manual) {
  handle h = 0;
  EXPECT_EQ(obj::create_event(name, reset, false, h), status_success);
  return h;
}

// Threads blocked in wait_one on one object, each counting its answer.
// Starting a few hundred threads under ThreadSanitizer on a loaded machine
// takes tens of seconds: waits and polls of the crowds allow for it.
constexpr uint32_t kCrowdWait = 180000;
constexpr std::chrono::seconds kCrowdGathers{120};

class blocked_threads {
 public:
  blocked_threads(handle object, int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, object] {
        if (obj::wait_one(object, kCrowdWait) == wait_signalled_0) ++released_;
      });
  }
  ~blocked_threads() {
    for (auto& t : threads_) t.join();
  }
  int released() const { return released_.load(); }

 private:
  std::atomic<int> released_{0};
  std::vector<std::thread> threads_;
};

TEST_F(ObjectWakes, ChangesToOtherObjectsWakeNoneOfAWaitersSleep) {
  const handle a = named_event("a");
  const handle b = named_event("b", obj::event_reset::automatic);
  handle semaphore = 0;
  handle mutex = 0;
  ASSERT_EQ(obj::create_semaphore("s", 0, 100, semaphore), status_success);
  ASSERT_EQ(obj::create_mutex("m", false, mutex), status_success);
  blocked_threads waiter(a, 1);
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(a) == 1; }));

  const uint64_t before = wakes();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(obj::set_event(b), status_success);
    ASSERT_EQ(obj::wait_one(b, 0), wait_signalled_0);
    ASSERT_EQ(obj::release_semaphore(semaphore, 1), status_success);
    ASSERT_EQ(obj::wait_one(mutex, 0), wait_signalled_0);
    ASSERT_EQ(obj::release_mutex(mutex), status_success);
  }
  EXPECT_EQ(wakes(), before) << "the waiter on a was woken by changes to other objects";
  EXPECT_EQ(waiter.released(), 0);

  ASSERT_EQ(obj::set_event(a), status_success);
  ASSERT_TRUE(eventually([&] { return waiter.released() == 1; }));
  EXPECT_EQ(wakes(), before + 1);
}

TEST_F(ObjectWakes, ASetWakesAllWaitersOfANotificationEventAndOneOfASynchronisationEvent) {
  constexpr int waiters = 5;
  struct wake_case {
    const char* what;
    bool semaphore;
    obj::event_reset reset;
    int units;  // released by the one change
  };
  const wake_case cases[] = {
      {"manual-reset event set", false, obj::event_reset::manual, waiters},
      {"auto-reset event set", false, obj::event_reset::automatic, 1},
      {"semaphore released by two", true, obj::event_reset::manual, 2},
  };
  for (const wake_case& c : cases) {
    SCOPED_TRACE(c.what);
    handle h = 0;
    if (c.semaphore) ASSERT_EQ(obj::create_semaphore("", 0, waiters, h), status_success);
    else ASSERT_EQ(obj::create_event("", c.reset, false, h), status_success);
    {
      blocked_threads blocked(h, waiters);
      ASSERT_TRUE(eventually([&] { return obj::waiter_count(h) == waiters; }));
      const uint64_t before = wakes();
      if (c.semaphore) ASSERT_EQ(obj::release_semaphore(h, c.units), status_success);
      else ASSERT_EQ(obj::set_event(h), status_success);
      ASSERT_TRUE(eventually([&] { return blocked.released() == c.units; }));
      ASSERT_TRUE(eventually([&] { return obj::waiter_count(h) == static_cast<uint32_t>(waiters - c.units); }));
      EXPECT_EQ(wakes(), before + static_cast<uint64_t>(c.units)) << "only the waiters that take it are woken";
      EXPECT_EQ(blocked.released(), c.units);
      // The rest, one change at a time.
      for (int released = c.units; released < waiters; ++released) {
        if (c.semaphore) ASSERT_EQ(obj::release_semaphore(h, 1), status_success);
        else ASSERT_EQ(obj::set_event(h), status_success);
        ASSERT_TRUE(eventually([&] { return blocked.released() == released + 1; }));
      }
    }
    EXPECT_TRUE(platform::close_handle(h));
  }
}

TEST_F(ObjectWakes, AWaiterThatTakesAnotherObjectHandsTheWakeItGotOn) {
  // The only wake of the auto-reset event goes to a thread that may take
  // the other object instead; the event must still reach the second.
  const handle shared = named_event("shared", obj::event_reset::automatic);
  const handle own = named_event("own", obj::event_reset::automatic);
  std::atomic<uint32_t> first{0xFFFF};
  std::thread both([&] {
    const handle objects[] = {own, shared};
    first = obj::wait_any(objects, 20000);
  });
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(shared) == 1; }));
  blocked_threads second(shared, 1);
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(shared) == 2; }));
  // Both changes under one look of the first waiter is the case that
  // needs the hand-on; any order must end with both released.
  const uint64_t before = wakes();
  ASSERT_EQ(obj::set_event(own), status_success);
  ASSERT_EQ(obj::set_event(shared), status_success);
  both.join();
  ASSERT_TRUE(eventually([&] { return second.released() == 1; }));
  EXPECT_EQ(first, wait_signalled_0);
  EXPECT_EQ(wakes(), before + 2) << "the second waiter was not woken: it found the event by looking again";
  EXPECT_EQ(obj::wait_one(shared, 0), wait_timeout);
}

TEST_F(ObjectWakes, MoreWaitersThanSlotsAreAllReleased) {
  // Past the machine's slots, waiters share one word that every change moves.
  constexpr int waiters = static_cast<int>(obj::waiter_capacity) + 8;
  const handle h = named_event("crowd");
  {
    blocked_threads blocked(h, waiters);
    ASSERT_TRUE(eventually([&] { return obj::waiter_count(h) == waiters; }, kCrowdGathers));
    ASSERT_EQ(obj::set_event(h), status_success);
    ASSERT_TRUE(eventually([&] { return blocked.released() == waiters; }, kCrowdGathers));
  }
  // A synchronisation event still reaches the waiters in the shared slot.
  const handle one = named_event("one", obj::event_reset::automatic);
  std::vector<handle> own(obj::waiter_capacity - 1);
  for (auto& e : own) e = named_event("", obj::event_reset::automatic);
  std::vector<std::thread> holders;
  for (const handle e : own) holders.emplace_back([e] { (void)obj::wait_one(e, kCrowdWait); });
  for (const handle e : own) ASSERT_TRUE(eventually([&] { return obj::waiter_count(e) == 1; }, kCrowdGathers));
  {
    blocked_threads late(one, 2);
    ASSERT_TRUE(eventually([&] { return obj::waiter_count(one) == 2; }));
    ASSERT_EQ(obj::set_event(one), status_success);
    ASSERT_TRUE(eventually([&] { return late.released() == 1; }));
    ASSERT_EQ(obj::set_event(one), status_success);
    ASSERT_TRUE(eventually([&] { return late.released() == 2; }));
  }
  for (const handle e : own) ASSERT_EQ(obj::set_event(e), status_success);
  for (auto& t : holders) t.join();
}

TEST_F(ObjectWakes, WaitAnyAcrossTwoProcessesIsWokenOnlyByItsOwnObjects) {
  for (const char* name : {"x", "y", "z", "other", "answer"}) named_event(name, obj::event_reset::automatic);
  // The child waits on x, y, z and reports which came; then sets "answer".
  child_process child([](child_process::link& link) {
    handle objects[3] = {};
    const char* names[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
      if (obj::open_event(names[i], objects[i]) != status_success) return 1;
    handle answer = 0;
    if (obj::open_event("answer", answer) != status_success) return 2;
    link.report("waiting");
    link.report(std::to_string(obj::wait_any(objects, 20000)));
    if (!link.wait_for_go()) return 3;
    return obj::set_event(answer) == status_success ? 0 : 4;
  });
  ASSERT_EQ(child.next_report(), "waiting");
  handle x = 0, z = 0, other = 0, answer = 0;
  ASSERT_EQ(obj::open_event("x", x), status_success);
  ASSERT_EQ(obj::open_event("z", z), status_success);
  ASSERT_EQ(obj::open_event("other", other), status_success);
  ASSERT_EQ(obj::open_event("answer", answer), status_success);
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(x) == 1; }));

  const uint64_t before = wakes();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(obj::set_event(other), status_success);
    ASSERT_EQ(obj::wait_one(other, 0), wait_signalled_0);
  }
  EXPECT_EQ(wakes(), before) << "the other process's waiter was woken by an object it does not wait on";
  ASSERT_EQ(obj::set_event(z), status_success);
  EXPECT_EQ(child.next_report(), std::to_string(wait_signalled_0 + 2));
  EXPECT_EQ(obj::wait_one(z, 0), wait_timeout) << "taken by the child";

  // The other way: this process waits on two, the child sets the second.
  const handle objects[] = {other, answer};
  std::atomic<uint32_t> got{0xFFFF};
  std::thread waiter([&] { got = obj::wait_any(objects, 20000); });
  ASSERT_TRUE(eventually([&] { return obj::waiter_count(answer) == 1; }));
  child.go();
  waiter.join();
  EXPECT_EQ(got, wait_signalled_0 + 1);
  EXPECT_EQ(child.finish(), 0);
}

}  // namespace
