// The test host's real-time verdict and its wake-lateness figures.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/asiohost/cpu_floors.h"
#include "tools/asiohost/floor_thread.h"
#include "tools/asiohost/stream_verdict.h"
#include "tools/asiohost/wake_lateness.h"

namespace {

using asiohost::realtime_faults;

struct verdict_case {
  const char* name;
  realtime_faults faults;
  std::uint64_t allowed;
  const char* verdict;
};

TEST(RealTimeVerdict, EachFaultFailsUnlessLetThrough) {
  const verdict_case cases[] = {
      {"clean", {}, 0, ""},
      {"one drop-out", {.dropouts = 1}, 0, "real time: 1 drop-outs (allowed: 0 of each)"},
      {"drop-out let through", {.dropouts = 1}, 1, ""},
      {"late", {.late_halves = 2}, 1, "real time: 2 late halves (allowed: 1 of each)"},
      {"missing", {.missing_halves = 1}, 0, "real time: 1 missing halves (allowed: 0 of each)"},
      {"repeated", {.repeated_halves = 1}, 0, "real time: 1 repeated halves (allowed: 0 of each)"},
      {"positions", {.position_faults = 1}, 0, "real time: 1 sample positions out of step (allowed: 0 of each)"},
      {"round trip", {.round_trip_changes = 3}, 2, "real time: 3 round-trip changes (allowed: 2 of each)"},
      {"several", {.dropouts = 4, .late_halves = 1, .round_trip_changes = 4}, 1,
       "real time: 4 drop-outs, 4 round-trip changes (allowed: 1 of each)"},
  };
  for (const auto& c : cases) EXPECT_EQ(asiohost::realtime_verdict(c.faults, c.allowed), c.verdict) << c.name;
}

struct floor_case {
  const char* name;
  realtime_faults faults;
  asiohost::floor_record floor;
  std::uint64_t allowed;
  const char* verdict;
};

TEST(RealTimeVerdict, AgainstTheFloorTheRoadMayDropOutNoMoreOftenThanTheMachineMissedItsPeriods) {
  const asiohost::floor_record missed_none{0, true}, missed_three{3, true}, refused{50, false};
  // One half missed trips four checks; it is one period the road failed in.
  const realtime_faults one_missed{
      .dropouts = 3, .late_halves = 1, .missing_halves = 1, .repeated_halves = 1, .fault_periods = 1};
  const floor_case cases[] = {
      {"clean over a clean floor", {}, missed_none, 0, ""},
      {"one period failed where the floor missed nothing", one_missed, missed_none, 0,
       "real time: 1 drop-outs (periods the road failed in; 3 breaks, 1 late, 1 missing and 1 repeated halves) where "
       "the floor missed 0 periods (allowed: 0 more)"},
      {"one missed half counts once against the floor", one_missed, {1, true}, 0, ""},
      {"one period more than the floor", {.dropouts = 5, .missing_halves = 2, .fault_periods = 4}, missed_three, 0,
       "real time: 4 drop-outs (periods the road failed in; 5 breaks, 0 late, 2 missing and 0 repeated halves) where "
       "the floor missed 3 periods (allowed: 0 more)"},
      {"the allowance adds to the floor", {.dropouts = 5, .fault_periods = 4}, missed_three, 1, ""},
      {"a checked input's shifts add to the periods", {.dropouts = 2, .fault_periods = 2, .input_dropouts = 2},
       missed_three, 0,
       "real time: 4 drop-outs (periods the road failed in; 2 breaks, 0 late, 0 missing and 0 repeated halves) where "
       "the floor missed 3 periods (allowed: 0 more)"},
      {"round trip changes beyond the floor", {.round_trip_changes = 4}, missed_three, 0,
       "real time: 4 round-trip changes where the floor missed 3 periods (allowed: 0 more)"},
      {"the floor excuses no position fault", {.position_faults = 1}, missed_three, 0,
       "real time: 1 sample positions out of step where the floor missed 3 periods (allowed: 0 more)"},
      {"a floor without the scheduling excuses nothing", {.dropouts = 1, .fault_periods = 1}, refused, 0,
       "real time: 1 drop-outs (periods the road failed in; 1 breaks, 0 late, 0 missing and 0 repeated halves) where "
       "no floor (the system refused it the buffer thread's scheduling) (allowed: 0 more)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asiohost::floor_rule_verdict(c.faults, c.floor, c.allowed), c.verdict) << c.name;
}

// The floors beside the buffer thread, one per CPU: a period counts as
// missed only by the floor of a CPU the buffer thread was on in it (the
// CPU of a switch in it, or of the switch before, or the one it waited on
// through a stall).
struct beside_case {
  const char* name;
  std::vector<std::pair<int, int>> switches;  // (period, CPU), one stream
  std::vector<std::pair<int, int>> late;      // (period, CPU) a floor woke late in
  std::vector<std::int64_t> missed;
};

TEST(RealTimeVerdict, TheFloorBesideTheBufferThreadCountsOnlyOnTheCpuTheThreadWasOn) {
  constexpr std::int64_t ms = 1000000, from = 1000 * ms, period = 5 * ms;
  const std::vector<std::pair<int, int>> on_cpu0 = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  const beside_case cases[] = {
      {"a stall on another CPU excuses nothing", on_cpu0, {{3, 1}, {4, 1}}, {}},
      {"a stall on the thread's CPU is missed", on_cpu0, {{3, 0}}, {3}},
      {"the switch before gives the next period its CPU", {{0, 0}, {1, 0}, {2, 1}, {3, 0}}, {{3, 1}}, {3}},
      {"no further than the next period", {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}}, {{5, 1}}, {}},
      {"a stall with no switch in it: the CPU the thread waited on", {{0, 2}, {1, 2}, {6, 2}, {7, 2}},
       {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {3, 0}}, {2, 3, 4, 5}},
      {"two CPUs late in one period count it once", {{0, 0}, {1, 1}, {2, 1}}, {{1, 0}, {1, 1}}, {1}},
      {"after the last switch nothing", {{0, 0}, {1, 0}}, {{4, 0}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<asiohost::buffer_wake> wakes;
    for (const auto& [p, cpu] : c.switches) wakes.push_back({from + p * period + period / 2, cpu, 0});
    std::vector<asiohost::cpu_floor> floors;
    for (int cpu = 0; cpu < 3; ++cpu) {
      floors.push_back({.cpu = cpu, .stands = true});
      for (const auto& [p, on] : c.late)
        if (on == cpu) floors.back().late_deadlines.push_back(from + p * period + period / 4);
    }
    const auto missed = asiohost::periods_missed_beside(wakes, floors, from, period, nullptr);
    EXPECT_EQ(missed, c.missed) << c.name;
    // The road failed in every period a floor woke late in: only those its
    // own CPU's floor missed excuse it.
    std::vector<std::int64_t> failed;
    for (const auto& [p, cpu] : c.late) failed.push_back(p);
    std::sort(failed.begin(), failed.end());
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    const realtime_faults faults{.dropouts = failed.size(), .fault_periods = failed.size()};
    const asiohost::floor_record floor{.missed_periods = missed.size(), .same_scheduling = true};
    EXPECT_EQ(asiohost::floor_rule_verdict(faults, floor, 0).empty(), missed.size() == failed.size()) << c.name;
  }
}

TEST(RealTimeVerdict, AFloorThatDoesNotStandOrAStreamMadeAgainBridgesNothing) {
  constexpr std::int64_t ms = 1000000, from = 1000 * ms, period = 5 * ms;
  const auto at = [&](int p) { return from + p * period + period / 2; };
  // A driver made again after a reset request: its first switch is no
  // wake of the last one's thread.
  const std::vector<asiohost::buffer_wake> wakes = {{at(0), 0, 0}, {at(1), 0, 0}, {at(8), 0, 1}, {at(9), 0, 1}};
  std::vector<asiohost::cpu_floor> floors = {{.cpu = 0, .stands = true, .late_deadlines = {at(5), at(8)}}};
  std::vector<asiohost::cpu_floor_count> counts;
  EXPECT_EQ(asiohost::periods_missed_beside(wakes, floors, from, period, &counts), std::vector<std::int64_t>{8});
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].periods_there, 4u);
  EXPECT_EQ(counts[0].missed, 1u);
  floors[0].stands = false;
  EXPECT_TRUE(asiohost::periods_missed_beside(wakes, floors, from, period, nullptr).empty());
}

// Both sides: a period of the stream's grid is missed when the bus floor or
// the buffer thread's CPU's floor woke more than one period late at a
// deadline inside it, counted once however many wakes fell there. A road
// that drops out where neither floor missed still fails.
TEST(RealTimeVerdict, APeriodIsMissedWhenEitherSidesFloorWokeLateInIt) {
  constexpr std::int64_t ms = 1000000, from = 1000 * ms, period = 5 * ms;
  asiohost::stream_figures f;
  f.floor_same_scheduling = true;
  f.period_ns = period;
  f.floor_from_ns = from;
  f.floor_to_ns = from + 1000 * ms;
  for (std::int64_t p = 0; p < 200; ++p) f.buffer_wakes.push_back({from + p * period + ms, p < 100 ? 0 : 1, 0});
  // The buffer thread's CPU late in periods 2 and 20; CPU 1's floor late in
  // period 30 while the thread ran on CPU 0.
  f.floors = {{.cpu = 0, .stands = true, .late_deadlines = {from + 10 * ms, from + 100 * ms}},
              {.cpu = 1, .stands = true, .late_deadlines = {from + 150 * ms}}};
  asiohost::bus_floor_reading bus{.present = true, .priority = 45};
  // A 9 ms stall beside the bus: the wakes due in it came 9, 8, ... ms late;
  // those later than one period fall in periods 20 and 21. Wakes no later
  // than a period, or outside the stream, miss nothing.
  for (std::int64_t t = 0; t < 9; ++t) bus.late.emplace_back(from + 99 * ms + t * ms, (9 - t) * ms);
  bus.late.emplace_back(from + 300 * ms, period);
  bus.late.emplace_back(from - 20 * ms, 30 * ms);
  bus.late.emplace_back(from + 2000 * ms, 30 * ms);
  const asiohost::floor_record both = asiohost::floor_of(f, bus);
  EXPECT_EQ(both.buffer_floor_missed, 2u);
  EXPECT_EQ(both.bus_floor_missed, 2u);
  EXPECT_EQ(both.missed_periods, 3u);
  EXPECT_EQ(both.bus_floor_worst_ns, 9 * ms);
  EXPECT_EQ(both.periods, 200u);
  ASSERT_EQ(both.per_cpu.size(), 2u);
  EXPECT_EQ(both.per_cpu[1].late_wakes, 0u) << "no lateness figures were given";
  EXPECT_EQ(both.per_cpu[1].missed, 0u);

  bus.priority = 0;  // refused its priority: no floor for a real-time thread
  EXPECT_EQ(asiohost::floor_of(f, bus).missed_periods, 2u);
  EXPECT_EQ(asiohost::floor_of(f, asiohost::bus_floor_reading{}).missed_periods, 2u);

  // Three periods failed; the floors missed two: it fails.
  const realtime_faults three{.dropouts = 3, .fault_periods = 3};
  EXPECT_NE(asiohost::floor_rule_verdict(three, asiohost::floor_of(f, bus), 0), "");
  EXPECT_EQ(asiohost::floor_rule_verdict(three, asiohost::floor_of(f, bus), 1), "");
}

TEST(RealTimeVerdict, HalvesMissingAreThoseTheClockExpectedButNeverCame) {
  asiohost::stream_figures f;
  f.switches = 990;
  f.expected_switches = 1000;
  f.dropouts = 2;
  f.fault_periods = 11;
  EXPECT_EQ(asiohost::faults_of(f).missing_halves, 10u);
  EXPECT_EQ(asiohost::faults_of(f).dropouts, 2u);
  EXPECT_EQ(asiohost::faults_of(f).fault_periods, 11u);
  f.switches = 1001;  // one more than the clock's rounding expected
  EXPECT_EQ(asiohost::faults_of(f).missing_halves, 0u);
}

TEST(WakeLateness, EachWakeIsLateAgainstTheGridOfItsPeriodsFromTheEarliestPhase) {
  constexpr std::int64_t us = 1000, period = 1000 * us;
  asiohost::wake_lateness lateness(period);
  // The first wake 50 us late, six on time or nearly, one 300 us late; then
  // a stall: the next wake comes 2.5 ms after its period was due (two
  // periods went missing meanwhile) and the ones after it are on time.
  const std::vector<std::int64_t> wakes = {50 * us,          period,           2 * period + 1 * us, 3 * period + 2 * us,
                                           4 * period,       5 * period,       6 * period + 300 * us, 9 * period + 500 * us,
                                           10 * period,      11 * period};
  lateness.add_wakes(wakes, period);
  const auto f = lateness.figures();
  EXPECT_EQ(f.wakes, 10u);
  EXPECT_EQ(f.median_ns, 0);
  EXPECT_EQ(f.p99_ns, 300 * us);
  EXPECT_EQ(f.max_ns, 2500 * us);
  EXPECT_EQ(f.later_than_limit, 1u);
  EXPECT_EQ(f.histogram[0], 8u);
  EXPECT_EQ(f.histogram[3], 1u);
  EXPECT_EQ(f.histogram[25], 1u);
}

TEST(WakeLateness, WakesPastTheReserveAreCountedNotStoredAndTheLastBucketIsOpen) {
  asiohost::wake_lateness lateness(1000000);
  lateness.reserve(2);
  lateness.add(-5);  // early: on time
  lateness.add(50000000);
  lateness.add(7);
  const auto f = lateness.figures();
  EXPECT_EQ(f.wakes, 2u);
  EXPECT_EQ(f.unrecorded, 1u);
  EXPECT_EQ(f.histogram[0], 1u);
  EXPECT_EQ(f.histogram[asiohost::wake_lateness::buckets], 1u);
  EXPECT_EQ(f.later_than_limit, 1u);
}

TEST(FloorThread, OnePinnedToEachCpuThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  asiohost::cpu_floors floors;
  floors.start(asiohost::thread_scheduling::of_this_thread(), 1000000, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  floors.stop();
  const auto record = floors.record();
  ASSERT_EQ(static_cast<int>(record.size()), CPU_COUNT(&set));
  for (const auto& floor : record) {
    EXPECT_TRUE(CPU_ISSET(floor.cpu, &set));
    EXPECT_TRUE(floor.stands) << "CPU " << floor.cpu;
    EXPECT_GT(floor.lateness.wakes, 10u);
  }
  EXPECT_TRUE(floors.same_scheduling());
  std::uint64_t wakes = 0;
  for (const auto& floor : record) wakes += floor.lateness.wakes;
  EXPECT_EQ(floors.figures().wakes, wakes) << "the floors' figures together";
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&set, &after)) << "only the floor threads are pinned";
}

TEST(FloorThread, WakesAtItsPeriodWithTheSchedulingItIsGiven) {
  asiohost::floor_thread floor;
  const auto mine = asiohost::thread_scheduling::of_this_thread();
  floor.start(mine, 1000000, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  floor.stop();
  EXPECT_TRUE(floor.same_scheduling());
  const auto f = floor.figures();
  EXPECT_GT(f.wakes, 10u);
  EXPECT_LT(f.wakes, 1000u);
  EXPECT_EQ(f.limit_ns, 1000000);
}

}  // namespace
