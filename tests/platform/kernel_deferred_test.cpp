#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/kernel/checks.h"
#include "platform/kernel/deferred.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/long_work_item.h"
#include "platform/kernel/queuing_thread_work.h"
#include "platform/kernel/spin_lock.h"
#include "tests/support/kernel_fixture.h"

namespace {

namespace k = platform::kernel;
using platform::ticks_per_ms;

class KernelDeferred : public yelt::test::KernelTest {};

TEST_F(KernelDeferred, TimerOf96000FramesFiresWhenVirtualTimePassesIt) {
  const auto real_start = std::chrono::steady_clock::now();
  const int64_t start = platform::the_clock().now();
  int64_t fired_at = 0;
  bool at_dispatch = false;
  k::deferred_call call([&] {
    fired_at = platform::the_clock().now();
    at_dispatch = k::at_dispatch_level();
  });
  k::kernel_timer timer;
  // 96000 frames at 48 kHz.
  EXPECT_FALSE(timer.set(int64_t{96000} * platform::ticks_per_second / 48000, 0, &call));
  clock_.advance_ms(1999);
  EXPECT_EQ(fired_at, 0);
  EXPECT_FALSE(timer.read_state());
  clock_.advance_ms(10);
  EXPECT_EQ(fired_at, start + 2000 * ticks_per_ms);
  EXPECT_TRUE(at_dispatch);
  EXPECT_TRUE(timer.read_state());
  EXPECT_FALSE(timer.cancel());
  // Two virtual seconds passed in less real time than that, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(2000));
}

TEST_F(KernelDeferred, PeriodicTimerFiresOncePerPeriodInOrderUntilCancelled) {
  const int64_t start = platform::the_clock().now();
  std::vector<int64_t> times;
  k::deferred_call call([&] { times.push_back(platform::the_clock().now() - start); });
  k::kernel_timer frame;
  frame.set(ticks_per_ms, 1, &call);
  clock_.advance_ms(1000);
  ASSERT_EQ(times.size(), 1000u);
  for (size_t i = 0; i < times.size(); ++i) ASSERT_EQ(times[i], int64_t(i + 1) * ticks_per_ms);
  EXPECT_TRUE(frame.set(ticks_per_ms * 5, 0, &call));  // replaced
  EXPECT_TRUE(frame.cancel());
  clock_.advance_ms(10);
  EXPECT_EQ(times.size(), 1000u);
}

TEST_F(KernelDeferred, PumpRunsDeferredCallsThenWorkItemsOnlyWhenAsked) {
  std::vector<std::string> order;
  bool work_at_dispatch = true;
  k::work_item item;
  k::deferred_call call([&] {
    order.push_back("call");
    item.queue([&] {
      order.push_back("work");
      work_at_dispatch = k::at_dispatch_level();
    });
  });
  EXPECT_TRUE(call.queue());
  EXPECT_FALSE(call.queue());
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(k::pump(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"call", "work"}));
  EXPECT_FALSE(work_at_dispatch);
  EXPECT_TRUE(item.idle());
  EXPECT_TRUE(call.queue());
  EXPECT_TRUE(call.remove());
  EXPECT_EQ(k::pump(), 0u);
}

// Taking a call off its queue never waits for a run of it in progress, so
// a caller may remove it under a spin lock that the routine takes.
TEST_F(KernelDeferred, RemoveNeverWaitsForARunInProgress) {
  k::spin_lock shared;
  std::promise<void> running;
  k::deferred_call call([&] {
    running.set_value();
    k::spin_lock_guard hold(shared);
  });
  ASSERT_TRUE(call.queue());
  shared.acquire();
  std::thread dispatch([] { k::pump(); });
  ASSERT_EQ(running.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto removed = std::async(std::launch::async, [&] { return call.remove(); });
  // Bounded: a remove that waits for the routine is let go by the release below.
  const bool answered = removed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  shared.release();
  dispatch.join();
  EXPECT_TRUE(answered) << "remove waited for the routine, which waits for the lock its caller holds";
  EXPECT_FALSE(removed.get()) << "a running call is not queued";

  ASSERT_TRUE(call.queue());
  EXPECT_TRUE(call.remove());
  EXPECT_FALSE(call.remove());
  EXPECT_EQ(k::pump(), 0u);
}

TEST_F(KernelDeferred, WorkItemAndDeferredCallMayFreeThemselvesFromTheirRoutines) {
  int ran = 0;
  auto* item = new k::work_item();
  ASSERT_TRUE(item->queue([&ran, item] {
    ++ran;
    delete item;  // its run holds the routine, not the item
  }));
  k::deferred_call* call = nullptr;
  call = new k::deferred_call([&ran, &call] {
    ++ran;
    delete call;
  });
  ASSERT_TRUE(call->queue());
  EXPECT_EQ(k::pump(), 2u);
  EXPECT_EQ(ran, 2);

  // A timer's call that frees the timer it fired from.
  auto* timer = new k::kernel_timer();
  k::deferred_call free_timer([&] { delete timer; });
  timer->set(ticks_per_ms, 0, &free_timer);
  clock_.advance_ms(2);
  EXPECT_EQ(k::pump(), 0u);
}

// A routine that loops for the life of a stream runs on a named thread of
// its own: in pump mode nothing is pumped for it, and short work items keep
// running beside it; its waits run on the driver clock.
TEST_F(KernelDeferred, LongWorkItemRunsOnAThreadOfItsOwnBesideShortWork) {
  k::long_work_item worker;
  k::kernel_event stop(k::event_type::notification, false);
  std::atomic<int> rounds{0};
  std::string name;
  ASSERT_TRUE(worker.queue("midi worker", [&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    while (stop.wait(10 * ticks_per_ms) == platform::wait_timeout) ++rounds;
  }));
  EXPECT_FALSE(worker.queue("second", [] {}));
  EXPECT_FALSE(worker.idle());

  int short_runs = 0;
  k::work_item item;
  item.queue([&] { ++short_runs; });
  EXPECT_EQ(k::pump(), 1u);
  EXPECT_EQ(short_runs, 1);

  // Its 10 ms waits end only as virtual time passes them.
  for (int i = 0; i < 3; ++i) {
    while (stop.waiters() == 0 || rounds.load() != i) std::this_thread::yield();
    clock_.advance_ms(9);
    EXPECT_EQ(rounds.load(), i);
    clock_.advance_ms(1);
  }
  while (stop.waiters() == 0 || rounds.load() != 3) std::this_thread::yield();
  EXPECT_EQ(worker.wait_idle(0), platform::wait_timeout);
  stop.set();
  EXPECT_EQ(worker.wait_idle(), platform::wait_signalled_0);
  EXPECT_EQ(rounds.load(), 3);
  EXPECT_EQ(name, "midi worker");

  // Once ended it may run again.
  std::atomic<bool> again{false};
  ASSERT_TRUE(worker.queue("midi worker", [&] { again = true; }));
  EXPECT_EQ(worker.wait_idle(), platform::wait_signalled_0);
  EXPECT_TRUE(again);
}

// A routine that holds its run open until the test lets it finish.
struct held_run {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  void run() {
    entered = true;
    while (!release) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finished = true;
  }
};

TEST(KernelDeferredThreads, DestroyingWaitsForARunInProgress) {
  k::set_deferred_execution(k::deferred_execution::threads);
  enum class take_away { destroy_call, destroy_item };
  for (const take_away how : {take_away::destroy_call, take_away::destroy_item}) {
    SCOPED_TRACE(static_cast<int>(how));
    held_run run;
    auto call = std::make_unique<k::deferred_call>([&] { run.run(); });
    auto item = std::make_unique<k::work_item>();
    if (how == take_away::destroy_item) ASSERT_TRUE(item->queue([&] { run.run(); }));
    else ASSERT_TRUE(call->queue());
    while (!run.entered) std::this_thread::yield();
    std::atomic<bool> returned{false};
    bool finished_at_return = false;
    std::thread taker([&] {
      switch (how) {
        case take_away::destroy_call: call.reset(); break;
        case take_away::destroy_item: item.reset(); break;
      }
      finished_at_return = run.finished;
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    run.release = true;
    taker.join();
    EXPECT_TRUE(finished_at_return);
  }
}

// Switches to threads (starting them) and waits until the dispatch thread
// and both workers are in their waits: a worker still starting would take
// an item that a scope queues without waking anyone.
void use_parked_threads() {
  k::set_deferred_execution(k::deferred_execution::threads);
  while (k::dispatcher_hub().waiters() < 3) std::this_thread::yield();
}

TEST(KernelDeferredThreads, AnItemThatAllowsItRunsOnTheThreadThatQueuedItAtTheEndOfItsScope) {
  use_parked_threads();
  const auto me = std::this_thread::get_id();
  struct ran_on {
    std::atomic<bool> ran{false};
    std::thread::id thread;
  };
  ran_on own, plain;
  k::work_item allowing, other;
  allowing.let_queuing_thread_run();
  {
    k::queuing_thread_work scope;
    ASSERT_TRUE(other.queue([&] {
      plain.thread = std::this_thread::get_id();
      plain.ran = true;
    }));
    EXPECT_EQ(other.wait_idle(k::milliseconds(100000)), platform::wait_signalled_0);
  }
  EXPECT_TRUE(plain.ran);
  EXPECT_NE(plain.thread, me) << "an item that does not allow it goes to a worker at once";

  {
    k::queuing_thread_work scope;
    ASSERT_TRUE(allowing.queue([&] {
      own.thread = std::this_thread::get_id();
      own.ran = true;
    }));
    EXPECT_FALSE(allowing.queue([] {})) << "queued once until it runs";
    // No worker was woken for it, and none looks again on its own.
  }
  EXPECT_TRUE(own.ran) << "run when the scope ended";
  EXPECT_EQ(own.thread, me);
  // Outside a scope, and after one, the allowing item goes to a worker too.
  own.ran = false;
  ASSERT_TRUE(allowing.queue([&] {
    own.thread = std::this_thread::get_id();
    own.ran = true;
  }));
  EXPECT_EQ(allowing.wait_idle(k::milliseconds(100000)), platform::wait_signalled_0);
  EXPECT_TRUE(own.ran);
  EXPECT_NE(own.thread, me);
}

TEST(KernelDeferredThreads, AScopeLeavesToTheWorkersAnItemDestroyedOrTheModeChangedMeanwhile) {
  use_parked_threads();
  std::atomic<int> runs{0};
  {
    k::queuing_thread_work scope;
    auto gone = std::make_unique<k::work_item>();
    gone->let_queuing_thread_run();
    ASSERT_TRUE(gone->queue([&] { ++runs; }));
    gone.reset();  // off the queue: the scope's end must not touch it
  }
  EXPECT_EQ(runs, 0);

  k::work_item item;
  item.let_queuing_thread_run();
  {
    k::queuing_thread_work scope;
    ASSERT_TRUE(item.queue([&] { ++runs; }));
    k::set_deferred_execution(k::deferred_execution::pump);
  }
  EXPECT_EQ(runs, 0) << "the pump runs it, not the scope";
  EXPECT_EQ(k::pump(), 1u);
  EXPECT_EQ(runs, 1);
  k::set_deferred_execution(k::deferred_execution::threads);
}

TEST(KernelDeferredThreads, WorkItemsRunOnWorkersAndTimersInScaledTime) {
  yelt::test::ScopedScaledClock scaled(50.0);
  k::set_deferred_execution(k::deferred_execution::threads);
  std::atomic<int> runs{0};
  k::work_item item;
  ASSERT_TRUE(item.queue([&] { ++runs; }));
  // Time runs 50 times faster than real time: a bound of 10 s of real time
  // holds on a loaded machine.
  EXPECT_EQ(item.wait_idle(k::milliseconds(500000)), platform::wait_signalled_0);
  EXPECT_EQ(runs, 1);
  k::kernel_timer timer;
  std::atomic<bool> fired{false};
  k::deferred_call call([&] { fired = true; });
  timer.set(k::milliseconds(1000), 0, &call);  // 20 ms of real time
  EXPECT_EQ(timer.wait(k::milliseconds(500000)), platform::wait_signalled_0);
  for (int i = 0; i < 10000 && !fired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(fired);
}

}  // namespace
