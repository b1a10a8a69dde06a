/*
 * Tests the process-wide clock in its virtual, scaled and real modes. In virtual mode time moves
 * only when a ScopedVirtualClock advances it. Each advance stops at every due time that a
 * registered listener reports through next_due, and calls on_time_changed on the listeners at each
 * stop. A listener removed during an advance gets no further calls. Sleeps on the clock end when
 * virtual or scaled time passes their deadline, not when the same span of real time has passed.
 */
#include "platform/core/clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/thread.h"
#include "platform/core/wait_hub.h"
#include "tests/support/clock_fixture.h"

namespace {

using platform::ticks_per_ms;

// Records every time it is told and has work due at the given times.
class due_recorder : public platform::clock_listener {
 public:
  // Due times must be in ascending order, because only the front one is reported and checked.
  explicit due_recorder(std::vector<int64_t> due) : due_(std::move(due)) {}
  // Returning never tells the clock that this listener has nothing left to wait for.
  int64_t next_due() override { return due_.empty() ? platform::never : due_.front(); }
  void on_time_changed(int64_t now) override {
    // Pops every due time at or before now, so one notice can record several entries, all with the
    // same now.
    while (!due_.empty() && due_.front() <= now) {
      seen_.push_back(now);
      due_.erase(due_.begin());
    }
  }
  std::vector<int64_t> due_;
  std::vector<int64_t> seen_;
};

TEST(Clock, VirtualTimeStandsStillUntilAdvanced) {
  yelt::test::ScopedVirtualClock virtual_clock;
  auto& c = platform::the_clock();
  const int64_t start = c.now();
  const uint32_t tick = c.tick_ms();
  // Real time passes here, yet virtual time must not move with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.now(), start);
  virtual_clock.advance_ms(2000);
  EXPECT_EQ(c.now(), start + 2000 * ticks_per_ms);
  // tick_ms counts whole milliseconds and moves in step with now.
  EXPECT_EQ(c.tick_ms(), tick + 2000);
}

TEST(Clock, AdvanceStopsAtEachDueTimeInOrder) {
  yelt::test::ScopedVirtualClock virtual_clock;
  auto& c = platform::the_clock();
  const int64_t start = c.now();
  // The first two due times lie inside the 10 ms advance and the 50 ms one lies beyond it, so only
  // the first two are reached.
  due_recorder recorder({start + 10, start + 2 * ticks_per_ms, start + 50 * ticks_per_ms});
  c.add_listener(&recorder);
  virtual_clock.advance_ms(10);
  c.remove_listener(&recorder);
  // Each reached due time is recorded exactly once, with now equal to that due time, which shows
  // the advance stopped there.
  EXPECT_EQ(recorder.seen_, (std::vector<int64_t>{start + 10, start + 2 * ticks_per_ms}));
  // After its stops, the advance still ends at the full 10 ms.
  EXPECT_EQ(c.now(), start + 10 * ticks_per_ms);
}

// Told at every change; its first notice may take a later listener away.
class remover : public platform::clock_listener {
 public:
  std::function<void()> on_first_notice;
  int notices = 0;
  void on_time_changed(int64_t) override {
    // The post-increment compares the old count, so the callback runs only on the very first
    // notice.
    if (notices++ == 0 && on_first_notice) on_first_notice();
  }
};

TEST(Clock, ListenerTakenAwayDuringAnAdvanceIsNotToldAgain) {
  yelt::test::ScopedVirtualClock virtual_clock;
  auto& c = platform::the_clock();
  // The destroyed case makes the clock fail under a memory checker if it still calls a listener
  // after it has been removed.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "removed");
    remover first;
    auto second = std::make_unique<remover>();
    int second_notices_at_removal = -1;
    first.on_first_notice = [&] {
      second_notices_at_removal = second->notices;
      c.remove_listener(second.get());
      if (destroy) second.reset();  // a later call would be a use after free
    };
    c.add_listener(&first);
    c.add_listener(second.get());
    // The pointer is kept before the advance because the callback may reset second.
    const remover* kept = second.get();
    virtual_clock.advance_ms(1);
    c.remove_listener(&first);
    EXPECT_EQ(first.notices, 1);
    // Second had no notice yet when it was removed, so listeners are told in the order they were
    // added.
    EXPECT_EQ(second_notices_at_removal, 0);
    if (!destroy) {
      EXPECT_EQ(kept->notices, 0);
      // Second was already removed inside the callback, so this removes a listener that is no
      // longer registered.
      c.remove_listener(second.get());
    }
  }
}

TEST(Clock, VirtualSleepEndsWhenTheTestAdvancesTime) {
  yelt::test::ScopedVirtualClock virtual_clock;
  std::atomic<bool> woke{false};
  platform::thread sleeper;
  ASSERT_TRUE(sleeper.start("sleeper", [&] {
    platform::the_clock().sleep_ms(5000);
    woke = true;
  }));
  while (platform::core_hub().waiters() < 1) std::this_thread::yield();
  EXPECT_FALSE(woke);
  const auto real_start = std::chrono::steady_clock::now();
  virtual_clock.advance_ms(4999);
  // A zero timeout only polls: 1 ms of the sleep is still left.
  EXPECT_FALSE(sleeper.wait_for_end(0));
  virtual_clock.advance_ms(1);
  EXPECT_TRUE(sleeper.wait_for_end(platform::infinite_ms));
  EXPECT_TRUE(woke);
  // Five virtual seconds must take far less than one real second.
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(1));
}

TEST(Clock, ScaledTimeRunsFasterThanRealTime) {
  // At factor 100, a 1000 ms sleep needs about 10 ms of real time, well under the 500 ms bound.
  yelt::test::ScopedScaledClock scaled(100.0);
  auto& c = platform::the_clock();
  const auto real_start = std::chrono::steady_clock::now();
  const int64_t start = c.now();
  c.sleep_ms(1000);
  EXPECT_GE(c.now() - start, 1000 * ticks_per_ms);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(500));
}

TEST(Clock, RealTimeFollowsTheSystemClockInHundredNanosecondUnits) {
  auto& c = platform::the_clock();
  ASSERT_EQ(c.mode(), platform::clock_mode::real);
  // 2020-01-01 in 100-ns units since 1601.
  EXPECT_GT(c.now(), int64_t{132223104000000000});
  const int64_t before = c.now();
  c.sleep_ms(20);
  // The check uses GE because a real sleep may overrun.
  EXPECT_GE(c.now() - before, 20 * ticks_per_ms);
}

}  // namespace
