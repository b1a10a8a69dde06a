// The device's deferred queue: completions put at dispatch level without
// allocating, one work item drains them in order, and a disabled or full
// queue gives entries back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/checks.h"
#include "platform/kernel/kernel_timer.h"
#include "platform/kernel/pool.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/kernel_fixture.h"
#include "usb/deferred_queue.h"
#include "usb/transfer_slot.h"

namespace {

std::vector<usb::TransferSlot*> ran, dropped;
usb::DeferredQueue* requeue_into = nullptr;  // the run callback puts its slot again once

void run(usb::TransferSlot& slot) {
  ran.push_back(&slot);
  if (requeue_into && ran.size() == 1) requeue_into->put(slot);
}
void drop(usb::TransferSlot& slot) { dropped.push_back(&slot); }

class DeferredQueueTest : public yelt::test::KernelTest {
 protected:
  void SetUp() override {
    ran.clear();
    dropped.clear();
    ran.reserve(4096);
    dropped.reserve(256);
    requeue_into = nullptr;
    // The kernel's timer list is made once per process, by whichever
    // thread comes first: here, before anything is counted.
    platform::kernel::kernel_timer().cancel();
    queue.enable();
  }
  // The queue goes before the pump mode: nothing may be left to wait for.
  void TearDown() override { platform::kernel::pump(); }
  usb::DeferredQueue queue{&run, &drop};
  usb::TransferSlot slots[130];
};

TEST_F(DeferredQueueTest, PutsAtDispatchLevelQueueOneWorkItemAndAllocateNothing) {
  const auto pool_before = platform::kernel::pool_allocation_count();
  allocation_counter::start();
  {
    platform::kernel::dispatch_level_scope level;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.put(slots[i]));
  }
  EXPECT_EQ(allocation_counter::stop(), 0);
  EXPECT_EQ(platform::kernel::pool_allocation_count(), pool_before);
  EXPECT_TRUE(ran.empty()) << "entries are processed by the work item, later";
  EXPECT_EQ(platform::kernel::pump(), 1u) << "one work item for all five";
  ASSERT_EQ(ran.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ran[i], &slots[i]);

  // The item is queued again for the next completions, still without
  // allocating once the kernel's own lists have grown.
  const auto complete_one = [&](int round) {
    {
      platform::kernel::dispatch_level_scope level;
      queue.put(slots[round % 10]);
    }
    platform::kernel::pump();
  };
  for (int round = 0; round < 5; ++round) complete_one(round);
  allocation_counter::start();
  for (int round = 0; round < 2000; ++round) complete_one(round);
  EXPECT_EQ(allocation_counter::stop(), 0);
  EXPECT_EQ(ran.size(), 2010u);
}


TEST_F(DeferredQueueTest, AnEntryPutWhileDrainingIsTakenInTheSameRun) {
  requeue_into = &queue;
  queue.put(slots[0]);
  EXPECT_EQ(platform::kernel::pump(), 1u);
  EXPECT_EQ(ran, (std::vector<usb::TransferSlot*>{&slots[0], &slots[0]}));
}

TEST_F(DeferredQueueTest, AFullQueueRefusesAndTheCallerKeepsTheSlot) {
  for (std::uint32_t i = 0; i + 1 < usb::DeferredQueue::capacity; ++i) ASSERT_TRUE(queue.put(slots[i])) << i;
  EXPECT_FALSE(queue.put(slots[128]));
  platform::kernel::pump();
  EXPECT_EQ(ran.size(), usb::DeferredQueue::capacity - 1);
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(queue.put(slots[128])) << "room again once drained";
}

TEST_F(DeferredQueueTest, DisablingDropsWaitingEntriesAndRefusesNewOnes) {
  yelt::test::ScopedWaitingStep stepping;
  queue.put(slots[0]);
  queue.put(slots[1]);
  queue.disable();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(dropped, (std::vector<usb::TransferSlot*>{&slots[0], &slots[1]}));
  EXPECT_FALSE(queue.put(slots[2]));
  platform::kernel::pump();
  EXPECT_TRUE(ran.empty());
  queue.enable();
  EXPECT_TRUE(queue.put(slots[2]));
  platform::kernel::pump();
  EXPECT_EQ(ran, (std::vector<usb::TransferSlot*>{&slots[2]}));
}

// A run that holds the work item until the test lets it go.
std::atomic<bool> run_entered{false}, run_released{false};
void held_run(usb::TransferSlot&) {
  run_entered = true;
  while (!run_released) std::this_thread::yield();
}

// On the kernel's worker threads in virtual time that nobody moves: a
// disable that meets the work item in the middle of a run returns once the
// item has ended, woken by the item itself.
TEST(DeferredQueueOnWorkers, DisableIsWokenByTheEndingItemWhileTimeStandsStill) {
  yelt::test::ScopedMachine machine;
  yelt::test::ScopedVirtualClock clock;
  run_entered = false;
  run_released = false;
  usb::DeferredQueue queue{&held_run, &drop};
  usb::TransferSlot slot;
  queue.enable();
  ASSERT_TRUE(queue.put(slot));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!run_entered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(run_entered);

  const std::int64_t before = platform::the_clock().now();
  std::future<void> disabled = std::async(std::launch::async, [&] { queue.disable(); });
  EXPECT_EQ(disabled.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "the item still runs";
  run_released = true;
  const bool woken = disabled.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(woken) << "disable waited for time to pass";
  EXPECT_EQ(platform::the_clock().now(), before);
  // A disable that waits for time is let go, so that the test ends.
  while (disabled.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    platform::the_clock().advance_ms(1);
  EXPECT_FALSE(queue.put(slot));
}

// Completions put from another thread while the queue is disabled: when
// disable returns, every accepted entry has been run or dropped and none is
// handled afterwards, so the queue may go at once.
std::atomic<int> handled{0};
void count_handled(usb::TransferSlot&) { handled.fetch_add(1, std::memory_order_relaxed); }

TEST(DeferredQueueOnWorkers, PutsRacingDisableAreAllHandledBeforeDisableReturns) {
  yelt::test::ScopedMachine machine;
  usb::TransferSlot slots[64];
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    handled = 0;
    auto queue = std::make_unique<usb::DeferredQueue>(&count_handled, &count_handled);
    queue->enable();
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread putter([&] {
      for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i)
        if (queue->put(slots[i % 64])) accepted.fetch_add(1, std::memory_order_relaxed);
    });
    while (accepted.load() < 1 + round % 50) std::this_thread::yield();
    queue->disable();
    const int at_disable = handled.load();
    stop = true;
    putter.join();
    EXPECT_EQ(accepted.load(), at_disable) << "an entry accepted but not handled when disable returned";
    EXPECT_EQ(handled.load(), at_disable) << "an entry handled after disable returned";
    queue.reset();
  }
}

}  // namespace
