// The wait path over a scripted page in virtual time: toggles, stamps and
// wait differences against their counters, the fault window, resyncs,
// removal, time-outs, untrusted halves, the wrapping stamps, polling's
// ready count, priming, and timer mode at the buffer rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/core/status.h"
#include "ruasio/asio_engine.h"
#include "ruasio/stream_sync.h"
#include "tests/ruasio/sync_page_script.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

using common::sync_mode_event;
using common::sync_mode_polling;

// 480 frames at 48000 Hz: a 10 ms half, 101,000 ticks expected.
constexpr std::uint32_t half_frames = 480;
constexpr std::uint32_t rate = 48000;
constexpr std::int64_t expected = 101'000;
constexpr std::int64_t ms = platform::ticks_per_ms;

class WaitHalf : public yelt::test::MachineTest {
 protected:
  WaitHalf() {
    reset_page(page.block, 2);
    platform::the_clock().set_waiting_step([this] {
      platform::the_clock().advance_ms(1);
      if (script) script->run();
    });
  }
  ~WaitHalf() override {
    platform::the_clock().set_waiting_step({});
    if (event != 0) platform::close_handle(event);
  }

  void attach(std::uint32_t mode, sync_tolerances limits) {
    limits.sync_mode = mode;
    if (mode == sync_mode_event) {
      ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, event), 0u);
    }
    script.emplace(page.block, event);
    sync.attach(&page.block, event, limits, half_frames, rate);
  }

  yelt::test::ScopedVirtualClock clock;
  aligned_page page;
  platform::handle event = 0;
  std::optional<sync_page_script> script;
  stream_sync sync;
};

sync_tolerances tolerances(int toggles, int stamps, int differences, int resyncs, int buggy = 32, int attempts = 4) {
  sync_tolerances t;
  t.wait_timeout_retry_max = attempts;
  t.wrong_toggle_retry_max = toggles;
  t.wrong_ts_retry_max = stamps;
  t.wrong_wd_retry_max = differences;
  t.resync_retry_max = resyncs;
  t.max_buggy_cases = buggy;
  return t;
}

struct wait_case {
  std::string name;
  sync_tolerances limits;
  std::vector<scripted_flip> flips;
  std::vector<int> codes;    // one wait each
  std::vector<int> halves;   // the half index after each wait
  std::int64_t elapsed_ms = -1;  // -1: not checked
  bool armed = true;
  int gone_client = -1;
};

std::vector<wait_case> wait_cases() {
  const sync_tolerances strict = tolerances(2, 2, 2, 1);
  return {
      {"a correct toggle each half", strict, {{10, 1}, {20, 0}, {30, 1}}, {0, 0, 0}, {0, 1, 0}, 30},
      {"wrong toggles until the counter reaches 0", strict, {{10, 0}, {20, 0}}, {0, wait_half_overrun}, {1, 1}},
      {"a wrong toggle refilled by a right one", strict, {{10, 0}, {20, 1}, {30, 1}, {40, 0}}, {0, 0, 0, 0},
       {1, 0, 0, 1}},
      {"a stamp spread above the expected period", strict,
       {{10, 1, 500'000, 500'000 - expected - 1}, {20, 0, 500'000 + expected + 1, 500'000}},
       {0, wait_half_overrun}, {0, 1}},
      {"a stamp spread of exactly the period passes", strict,
       {{10, 1, 500'000, 500'000 - expected}, {20, 0, 500'000, 500'000 - expected}}, {0, 0}, {0, 1}},
      {"the wrapping pair differs by 2000", strict,
       {{10, 1, 79'999'000, 1'000}, {20, 0, 1'000, 79'999'000}, {30, 1, 79'999'000, 1'000}}, {0, 0, 0}, {0, 1, 0}},
      {"a wait difference above twice the period", strict,
       {{10, 1, 0, 0, 10 * ms}, {20, 0, 0, 0, 10 * ms + 2 * expected + 1}, {30, 1, 0, 0, 10 * ms + 4 * expected + 2}},
       {0, 0, wait_half_overrun}, {0, 1, 0}},
      {"the engine gone gives 1617 after one attempt", strict, {}, {wait_half_device_removed}, {1}, 50, true, 5},
      {"a time-out while disarmed answers its code", strict, {}, {static_cast<int>(platform::wait_timeout)}, {1}, 50,
       false},
      {"time-outs use up the attempts", strict, {}, {wait_half_overrun}, {1}, 200},
      {"halves 7 and -1 are never handed on", tolerances(4, 2, 2, 1), {{10, 7}, {20, -1}, {30, 1}}, {0}, {0}, 30},
      {"halves out of range count as wrong toggles", strict, {{10, 7}, {20, -1}}, {wait_half_overrun}, {1}, 20},
  };
}

TEST_F(WaitHalf, TableOfPagesAndTimes) {
  for (const std::uint32_t mode : {sync_mode_event, sync_mode_polling}) {
    for (const wait_case& c : wait_cases()) {
      SCOPED_TRACE(c.name + (mode == sync_mode_event ? " (event)" : " (polling)"));
      reset_page(page.block, 2);
      if (c.gone_client >= 0) page.block.clients[c.gone_client].engine_gone = 1;
      attach(mode, c.limits);
      ASSERT_EQ(sync.enable(), 0);
      // Disarmed without disable's wake: the wait runs into its time-out.
      if (!c.armed) __atomic_store_n(&page.block.running, 0u, __ATOMIC_RELEASE);
      script->schedule(c.flips);
      int half = 1;
      std::int64_t last_time = -1;
      for (std::size_t i = 0; i < c.codes.size(); ++i) {
        EXPECT_EQ(sync.wait_half(half, last_time), c.codes[i]) << "wait " << i;
        EXPECT_EQ(half, c.halves[i]) << "wait " << i;
        EXPECT_EQ(page.block.report_valid, 0u);
      }
      // A polling attempt that times out ends 1 ms before the event's would.
      if (c.elapsed_ms >= 0) {
        EXPECT_NEAR(script->elapsed_ms(), c.elapsed_ms, mode == sync_mode_polling ? c.limits.wait_timeout_retry_max : 0);
      }
      sync.detach();
      if (event != 0) platform::close_handle(event);
      event = 0;
    }
  }
}

TEST(StampDifference, WrapsAt80MillionAndIgnoresInvalidStamps) {
  EXPECT_EQ(stamp_difference(79'999'000, 1'000), 2'000);
  EXPECT_EQ(stamp_difference(1'000, 79'999'000), 2'000);
  EXPECT_EQ(stamp_difference(71'680'000, 0), 71'680'000);
  EXPECT_EQ(stamp_difference(71'680'001, 0), 8'319'999);
  EXPECT_EQ(stamp_difference(-1, 5), 0);
  EXPECT_EQ(stamp_difference(5, -1), 0);
  EXPECT_GT(stamp_difference(INT64_MIN, 0), 0);
}

TEST_F(WaitHalf, OverrunsBecomeResyncsWhileTheCounterLastsThen212) {
  attach(sync_mode_event, tolerances(2, 2, 2, 3, 32, 2));
  page.block.current_half = 0;
  page.block.latest_time[0] = 7'000'000;
  page.block.clients[0].resync_acknowledged = 1;
  page.block.clients[1].resync_acknowledged = 1;
  page.block.clients[2].restart_time = -1;  // not in use
  ASSERT_EQ(sync.enable(), 0);
  script->schedule({});
  int half = 1;
  std::int64_t last_time = -1;
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(sync.resyncs(), 1u);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(page.block.clients[c].restart_time, 7'400'000);
    EXPECT_EQ(page.block.clients[c].resync_acknowledged, 0u);
  }
  EXPECT_EQ(page.block.clients[2].restart_time, -1);
  EXPECT_EQ(page.block.resync_request, 1u);
  EXPECT_EQ(page.block.running, 1u);
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(sync.wait_half(half, last_time), wait_half_overrun);
  EXPECT_EQ(sync.resyncs(), 2u);
  // A half that comes refills the counter.
  script->schedule({{5, 1}, {15, 0}});
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(sync.resync_counter(), 3);
}

TEST_F(WaitHalf, ResyncNeedsAnArmedPageAHalfAndItsStamp) {
  attach(sync_mode_event, tolerances(2, 2, 2, 3));
  EXPECT_EQ(sync.resync(), wait_half_overrun);  // disarmed
  ASSERT_EQ(sync.enable(), 0);
  script->schedule({});
  const std::int64_t before = platform::the_clock().now();
  EXPECT_EQ(sync.resync(), wait_half_overrun);  // no half yet: waits 200 ms for one
  EXPECT_EQ(platform::the_clock().now() - before, 200 * ms);
  page.block.current_half = 1;
  EXPECT_EQ(sync.resync(), wait_half_overrun);  // its stamp is invalid
  EXPECT_EQ(page.block.clients[0].restart_time, -1);
}

TEST_F(WaitHalf, TheFaultWindowForgivesFaultsSpreadOverHalfASecond) {
  for (const int every : {10, 30}) {
    SCOPED_TRACE(every);
    reset_page(page.block, 1);
    // Stamp faults only: their own counter never runs out.
    attach(sync_mode_event, tolerances(2, 16, 16, 1, 2));
    ASSERT_EQ(sync.enable(), 0);
    std::vector<scripted_flip> flips;
    for (std::uint32_t i = 1; i <= 100; ++i) {
      scripted_flip f{i * 10, static_cast<std::int32_t>(i % 2)};
      if (i % every == 1) {
        f.latest = 1'000'000;
        f.earliest = 1'000'000 - expected - 1;
      }
      flips.push_back(f);
    }
    script->schedule(flips);
    int half = 1;
    std::int64_t last_time = -1;
    int first_overrun = 0;
    for (int i = 1; i <= 100 && first_overrun == 0; ++i)
      if (sync.wait_half(half, last_time) == wait_half_overrun) first_overrun = i;
    // Every 100 ms: the first fault opens the window, the fourth exceeds 2
    // in 0.3 s. Every 300 ms: at most two faults in any window.
    EXPECT_EQ(first_overrun, every == 10 ? 31 : 0);
    sync.detach();
    platform::close_handle(event);
    event = 0;
  }
}

// The buffer thread wakes too late for some flips: one at a time, and
// twice in a row (its toggle counter runs out), and often enough to fill
// the fault window. The clients flipped together all along, so each late
// wake costs the halves it missed and nothing more: the thread takes up
// the page's half, no client is restarted and no wait pauses.
// (Polling counts every flip: there a late thread misses none.)
TEST_F(WaitHalf, ALateThreadTakesUpThePagesHalfWithoutRestartingTheClients) {
  attach(sync_mode_event, tolerances(2, 2, 2, 4, 4));
  ASSERT_EQ(sync.enable(), 0);
  // Flip i comes at i * 10 ms into half i % 2; a missed flip comes in
  // the same millisecond as the one before it, with its own block time.
  const std::vector<std::uint32_t> missed = {5, 12, 14, 20, 26, 31, 37, 43, 44, 45};
  std::vector<scripted_flip> flips;
  std::uint32_t at = 0;
  for (std::uint32_t i = 1; i <= 60; ++i) {
    const bool late = std::find(missed.begin(), missed.end(), i) != missed.end();
    if (!late) at = i * 10;
    flips.push_back({at, static_cast<std::int32_t>(i % 2), 0, 0, std::int64_t{i} * 10 * ms});
  }
  script->schedule(flips);
  int half = 1;
  std::int64_t last_time = -1;
  for (std::size_t wake = 0; wake < flips.size() - missed.size(); ++wake) {
    ASSERT_EQ(sync.wait_half(half, last_time), 0) << "wake " << wake;
    EXPECT_EQ(half, 1 - page.block.current_half) << "wake " << wake;
  }
  EXPECT_EQ(script->elapsed_ms(), 600) << "no wait paused";
  EXPECT_EQ(sync.resyncs(), 0u);
  EXPECT_EQ(page.block.resync_request, 0u);
  EXPECT_EQ(page.block.running, 1u);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(page.block.clients[c].restart_time, -1);
}

// The thread, woken by one flip's event, reads the page after the next
// flip wrote its half and before that flip set the event: the event it
// finds set on its next wait is for the half it already took. That is no
// new half: it waits for the next flip, and never hands the host the same
// half twice in a row.
TEST_F(WaitHalf, AnEventForAHalfAlreadyTakenIsNoNewHalf) {
  attach(sync_mode_event, tolerances(4, 2, 2, 4));
  ASSERT_EQ(sync.enable(), 0);
  // At 20 ms the flip into half 0, and the next one's half 1 written.
  script->schedule({{10, 1}, {20, 0}, {20, 1, 0, 0, 30 * ms, false}, {40, 0}, {50, 1}});
  int half = 1;
  std::int64_t last_time = -1;
  ASSERT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(half, 0);
  ASSERT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(half, 0) << "it took half 1 (one half missed)";
  script->announce();
  const std::int64_t before = platform::the_clock().now();
  ASSERT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(half, 1) << "the next flip's half, not half 1 again";
  EXPECT_EQ((platform::the_clock().now() - before) / ms, 20) << "it waited for the flip at 40 ms";
  ASSERT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(half, 0);
}

// Clients whose stamps of one half lie apart are restarted together 40 ms
// later. Their first half after it is half 1, long after the last block
// time: that is the restart, not a fault, even where one wrong toggle or
// wait difference would exhaust its counter; one restart is all it costs.
TEST_F(WaitHalf, OneRestartForClientsThatCameApart) {
  attach(sync_mode_event, tolerances(1, 2, 1, 4));
  ASSERT_EQ(sync.enable(), 0);
  constexpr std::int64_t apart = 2'000'000;
  script->schedule({{10, 1, apart, apart - expected - 1},
                    {20, 0, apart + 10 * ms, apart + 10 * ms - expected - 1},
                    {90, 1},
                    {100, 0},
                    {110, 1}});
  int half = 1;
  std::int64_t last_time = -1;
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(sync.resyncs(), 1u);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(page.block.clients[c].restart_time, apart + 10 * ms + 40 * ms);
  EXPECT_EQ(page.block.resync_request, 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sync.wait_half(half, last_time), 0) << "half " << i << " after the restart";
    EXPECT_EQ(half, 1 - page.block.current_half);
  }
  EXPECT_EQ(sync.resyncs(), 1u);
  EXPECT_EQ(sync.fault_count(), 0);
}

TEST_F(WaitHalf, PollingTimeOutsLeaveTheReadyCount) {
  attach(sync_mode_polling, tolerances(2, 2, 2, 1, 32, 2));
  ASSERT_EQ(sync.enable(), 0);
  script->schedule({{150, 1}});
  int half = 1;
  std::int64_t last_time = -1;
  EXPECT_EQ(sync.wait_half(half, last_time), wait_half_overrun);
  EXPECT_EQ(page.block.flip_counter, 0u);
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(page.block.flip_counter, 0u);
  EXPECT_EQ(half, 0);
  // Two halves that came while the host was busy are two waits.
  script->apply({0, 0});
  script->apply({0, 1});
  EXPECT_EQ(page.block.flip_counter, 2u);
  EXPECT_EQ(sync.wait_half(half, last_time), 0);
  EXPECT_EQ(page.block.flip_counter, 1u);
}

// A stop disarms the page and wakes the buffer thread through the engine's
// event, which it keeps in both modes: the wait ends at once, before the
// first half too, and while it polls the ready count.
TEST_F(WaitHalf, DisableEndsTheWaitAtOnce) {
  for (const std::uint32_t mode : {sync_mode_event, sync_mode_polling}) {
    SCOPED_TRACE(mode == sync_mode_event ? "event" : "polling");
    reset_page(page.block, 2);
    ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, event), 0u);
    sync_tolerances limits = tolerances(2, 2, 2, 1);
    limits.sync_mode = mode;
    sync.attach(&page.block, event, limits, half_frames, rate);
    ASSERT_EQ(sync.enable(), 0);
    const std::int64_t start = platform::the_clock().now();
    platform::the_clock().set_waiting_step([&] {
      platform::the_clock().advance_ms(1);
      if (platform::the_clock().now() - start == 5 * ms) sync.disable();
    });
    int half = 1;
    std::int64_t last_time = -1;
    EXPECT_EQ(sync.wait_half(half, last_time), static_cast<int>(platform::wait_timeout));
    EXPECT_EQ(platform::the_clock().now() - start, 5 * ms);
    EXPECT_EQ(half, 1);
    sync.detach();
    platform::close_handle(event);
    event = 0;
  }
}

TEST_F(WaitHalf, PrimingResyncsOnceWhenTheClientsStampsDisagree) {
  for (const bool agree : {true, false}) {
    SCOPED_TRACE(agree);
    reset_page(page.block, 2);
    attach(sync_mode_event, tolerances(2, 2, 2, 4));
    // Client 0 is the output, client 1 the input; each reported half 1.
    page.block.clients[0].reported_half = 1;
    page.block.clients[0].output_time[1] = 3'000'000;
    page.block.clients[1].reported_half = 1;
    page.block.clients[1].input_time[1] = agree ? 3'000'000 : 3'010'000;
    std::vector<scripted_flip> flips;
    for (std::uint32_t i = 1; i <= 40; ++i) flips.push_back({40 + i * 10, static_cast<std::int32_t>(i % 2)});
    script->schedule(flips);
    EXPECT_EQ(sync.prime(), 0);
    EXPECT_EQ(sync.resyncs(), agree ? 0u : 1u);
    EXPECT_EQ(page.block.running, 0u);
    EXPECT_EQ(page.block.resync_request, 0u);
    EXPECT_EQ(page.block.clients[1].restart_time != -1, !agree);
    sync.detach();
    platform::close_handle(event);
    event = 0;
  }
}

TEST_F(WaitHalf, ClientTimeCheckTable) {
  struct row {
    const char* name;
    std::int32_t half0, half1;
    std::int64_t out0, in0, out1, in1;
    int expected;
  };
  const row rows[] = {
      {"agreeing output and input", 0, 0, 100, -1, -1, 100, 0},
      {"a client without a half", 0, -1, 100, -1, -1, 100, clients_half_missing},
      {"a half out of range", 0, 9, 100, -1, -1, 100, clients_half_missing},
      {"outputs differ", 1, 1, 100, -1, 200, -1, clients_outputs_differ},
      {"inputs differ", 1, 1, -1, 100, -1, 200, clients_inputs_differ},
      {"output against input", 0, 0, 100, -1, -1, 300, clients_directions_differ},
  };
  attach(sync_mode_event, tolerances(2, 2, 2, 4));
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_page(page.block, 2);
    page.block.clients[0].reported_half = r.half0;
    page.block.clients[1].reported_half = r.half1;
    page.block.clients[0].output_time[r.half0 == 1] = r.out0;
    page.block.clients[0].input_time[r.half0 == 1] = r.in0;
    const int h1 = r.half1 == 1 ? 1 : 0;
    page.block.clients[1].output_time[h1] = r.out1;
    page.block.clients[1].input_time[h1] = r.in1;
    EXPECT_EQ(sync.client_time_check(), r.expected);
  }
}

TEST_F(WaitHalf, TimerModeRunsAtTheBufferRateNotWholeMilliseconds) {
  // 64 frames at 44100 Hz: 1.451 ms a half, reported as 1 ms.
  sync.use_timer(64, 44100);
  EXPECT_TRUE(sync.timer_mode());
  EXPECT_EQ(sync.timer_period_ms(), 1u);
  EXPECT_EQ(sync.prime(), 0);
  ASSERT_EQ(sync.enable(), 0);
  const std::int64_t start = platform::the_clock().now();
  int half = 1;
  std::int64_t last_time = -1;
  constexpr int halves = 2000;
  for (int i = 0; i < halves; ++i) {
    ASSERT_EQ(sync.wait_half(half, last_time), 0);
    EXPECT_EQ(last_time, 0);
  }
  EXPECT_EQ(half, 1);
  const std::int64_t exact = std::int64_t{halves} * 64 * platform::ticks_per_second / 44100;
  const std::int64_t elapsed = platform::the_clock().now() - start;
  // The clock steps by 1 ms here: the last deadline is met within one step.
  EXPECT_GE(elapsed, exact);
  EXPECT_LT(elapsed, exact + ms);
  EXPECT_EQ(sync.disable(), 0);
}

}  // namespace
}  // namespace ruasio_test
