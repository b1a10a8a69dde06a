/*
 * Tests the kernel dispatcher objects (a mutex, notification and synchronization events, and a
 * timer) together with wait_any, using real threads against the fixture's virtual clock. Before it
 * signals an object or advances time, each test spins on waiters() until the blocked threads are
 * registered. Timeouts therefore depend only on clock_.advance_ms and not on wall time. Lock
 * misuse is read back as a list from violations_.
 */
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/deferred.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex.h"
#include "tests/support/kernel_fixture.h"

namespace {

namespace k = platform::kernel;
using platform::wait_signalled_0;
using platform::wait_timeout;

// Empty subclass that names the test group; clock_ and violations_ come from
// yelt::test::KernelTest.
class KernelSync : public yelt::test::KernelTest {};

// The owner acquires twice and must release twice. A second thread does not own the mutex and
// times out exactly at 5000 virtual ms: at 4999 ms it is still blocked and other keeps its start
// value, and one more ms releases it with wait_timeout.
TEST_F(KernelSync, MutexIsRecursiveForItsOwnerAndTimedForOthersInVirtualTime) {
  k::kernel_mutex m(k::lock_class::device_mutex);
  EXPECT_EQ(m.acquire(), wait_signalled_0);
  EXPECT_EQ(m.acquire(), wait_signalled_0);
  EXPECT_TRUE(m.held_by_me());
  std::atomic<uint32_t> other{0xFFFF};
  std::atomic<bool> other_holds{true};
  std::thread t([&] {
    // Records whether this thread sees itself as the holder; it must not, since the main thread
    // owns the mutex.
    other_holds = m.held_by_me();
    other = m.acquire(k::milliseconds(5000));
  });
  while (m.waiters() < 1) std::this_thread::yield();
  clock_.advance_ms(4999);
  EXPECT_EQ(other, 0xFFFFu);
  clock_.advance_ms(1);
  t.join();
  EXPECT_EQ(other, wait_timeout);
  EXPECT_FALSE(other_holds);
  m.release();
  EXPECT_TRUE(m.held_by_me());
  m.release();
  EXPECT_FALSE(m.held_by_me());
  // The third release finds no owned count left and records a lock_not_owned violation.
  m.release();
  EXPECT_EQ(violations_.take(), std::vector<k::violation_kind>{k::violation_kind::lock_not_owned});
}

TEST_F(KernelSync, NotificationEventReleasesAllPresentWaitersAndSynchronizationEventOne) {
  struct event_case {
    k::event_type type;
    int released;
  };
  // Three waiters block with a 100 ms timeout. One set releases all three waiters of a
  // notification event, but only one waiter of a synchronization event; the other two end when the
  // 100 ms advance times them out, and timeouts are not counted.
  for (const auto& c : {event_case{k::event_type::notification, 3}, event_case{k::event_type::synchronization, 1}}) {
    k::kernel_event e(c.type, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        if (e.wait(k::milliseconds(100)) == wait_signalled_0) ++released;
      });
    while (e.waiters() < 3) std::this_thread::yield();
    EXPECT_EQ(e.set(), 0);
    // Reset at once: the notification waiters present still go.
    if (c.type == k::event_type::notification) e.reset();
    while (released < c.released) std::this_thread::yield();
    clock_.advance_ms(100);
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released, c.released);
  }
}

TEST_F(KernelSync, WaitAnyAnswersTheSignalledIndex) {
  k::kernel_event stop(k::event_type::notification, false);
  k::kernel_event data(k::event_type::synchronization, false);
  k::kernel_timer timer;
  // wait_any answers wait_signalled_0 plus the index of the object that satisfied the wait: data
  // gives 1, timer gives 2 and stop gives 0.
  k::dispatcher_object* objects[] = {&stop, &data, &timer};
  EXPECT_EQ(k::wait_any(objects, 0), wait_timeout);
  data.set();
  EXPECT_EQ(k::wait_any(objects, 0), wait_signalled_0 + 1);
  // A synchronization event is cleared by the wait that takes it, so a repeated zero wait times
  // out.
  EXPECT_EQ(k::wait_any(objects, 0), wait_timeout);  // it reset
  // The timer is due 10 virtual ms from now, and the waiter is released only by advance_ms(10).
  timer.set(k::milliseconds(10));
  std::atomic<uint32_t> result{0xFFFF};
  std::thread waiter([&] { result = k::wait_any(objects, k::wait_forever); });
  while (timer.waiters() < 1) std::this_thread::yield();
  clock_.advance_ms(10);
  waiter.join();
  EXPECT_EQ(result, wait_signalled_0 + 2);
  stop.set();
  // Once stop is set, index 0 is reported.
  EXPECT_EQ(k::wait_any(objects, 0), wait_signalled_0);
}

TEST_F(KernelSync, AWaitReleasedByOneObjectLeavesTheOthersToTheirWaiters) {
  // One thread waits on stop or data, another on data alone: once stop
  // released the first, the synchronization event goes to the second.
  k::kernel_event stop(k::event_type::notification, false);
  k::kernel_event data(k::event_type::synchronization, false);
  k::dispatcher_object* both[] = {&stop, &data};
  std::atomic<uint32_t> first{0xFFFF};
  std::atomic<uint32_t> second{0xFFFF};
  // Thread a must be registered on data before b starts, so that both waits are queued on data.
  std::thread a([&] { first = k::wait_any(both, k::wait_forever); });
  while (data.waiters() < 1) std::this_thread::yield();
  std::thread b([&] { second = data.wait(); });
  while (data.waiters() < 2) std::this_thread::yield();
  stop.set();
  a.join();
  EXPECT_EQ(first, wait_signalled_0);
  // a's wait left data's queue when stop released it, so only b remains.
  EXPECT_EQ(data.waiters(), 1u);
  data.set();
  b.join();
  EXPECT_EQ(second, wait_signalled_0);
  // The set went to b, so the event is clear again.
  EXPECT_FALSE(data.read_state()) << "taken by its waiter";
}

// The three threads queue behind the main thread. Each release must hand the mutex to exactly one
// waiter, so most, the peak number of threads inside at once, must stay at 1.
TEST_F(KernelSync, MutexReleasedPassesToOneWaiterAtATime) {
  k::kernel_mutex m(k::lock_class::device_mutex);
  ASSERT_EQ(m.acquire(), wait_signalled_0);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      ASSERT_EQ(m.acquire(), wait_signalled_0);
      most = std::max(most.load(), ++inside);
      std::this_thread::yield();
      --inside;
      m.release();
      ++done;
    });
  while (m.waiters() < 3) std::this_thread::yield();
  m.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(most, 1);
  // Ownership passed on with each release, so the main thread no longer holds the mutex, and no
  // violation was recorded.
  EXPECT_FALSE(m.held_by_me());
  EXPECT_TRUE(violations_.take().empty());
}

TEST_F(KernelSync, ASetRacingATimeOutIsNeverLost) {
  // Either the waiter took the event or it is still set: a set that comes
  // as the wait times out is not consumed by a waiter that has left.
  k::kernel_event e(k::event_type::synchronization, false);
  // Repeated 200 times to reach the interleavings where the set arrives just as the 1 ms timeout
  // expires.
  for (int round = 0; round < 200; ++round) {
    std::atomic<uint32_t> result{0xFFFF};
    std::thread waiter([&] { result = e.wait(k::milliseconds(1)); });
    while (e.waiters() < 1) std::this_thread::yield();
    std::thread setter([&] { e.set(); });
    clock_.advance_ms(1);
    setter.join();
    waiter.join();
    // Exactly one of "the waiter got the signal" and "the event is still set" must hold, so the
    // set is taken once or kept, never lost.
    ASSERT_NE(result == wait_signalled_0, e.read_state()) << "round " << round;
    // Clears a kept set so that the next round starts unsignalled.
    e.reset();
  }
}

}  // namespace
