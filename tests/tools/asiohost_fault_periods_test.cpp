// The test host counts one drop-out once: buffer switches placed on the
// stream's grid of half periods, and a stepped loop in which the host
// misses halves and the device plays what the buffer still held.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tools/asiohost/fault_periods.h"
#include "tools/asiohost/signal_check.h"

namespace {

using asiohost::counter_check;
using asiohost::fault_periods;
using asiohost::period_grid;

constexpr std::int64_t period = 10000;  // clock ticks of one half

struct switch_at {
  double periods;  // clock time in periods from the first switch
  std::int32_t index;
  std::uint64_t served, missing;
  bool again;
};

TEST(PeriodGrid, EachSwitchServesThePeriodTheIndexAndTheClockAllow) {
  const struct {
    const char* what;
    std::vector<switch_at> switches;
  } cases[] = {
      {"on time with jitter", {{0, 0, 0, 0, false}, {1.1, 1, 1, 0, false}, {2.0, 0, 2, 0, false}, {3.3, 1, 3, 0, false}}},
      {"one half skipped: the index repeats",
       {{0, 0, 0, 0, false}, {1.0, 1, 1, 0, false}, {3.2, 1, 3, 1, false}, {4.0, 0, 4, 0, false}}},
      // A bus that ran late hands its halves late and at once: none lost.
      {"late halves in a burst",
       {{0, 0, 0, 0, false}, {1.0, 1, 1, 0, false}, {3.3, 0, 2, 0, false}, {3.35, 1, 3, 0, false},
        {4.0, 0, 4, 0, false}}},
      {"two halves skipped", {{0, 0, 0, 0, false}, {1.0, 1, 1, 0, false}, {4.4, 0, 4, 2, false}, {5.0, 1, 5, 0, false}}},
      {"the same half handed twice",
       {{0, 0, 0, 0, false}, {1.0, 1, 1, 0, false}, {1.05, 1, 1, 0, true}, {2.0, 0, 2, 0, false}}},
      // The first switch came late; the ones after it move the grid's phase
      // earlier, so a later switch 0.9 periods late is no missed half.
      {"a late first switch",
       {{0, 0, 0, 0, false}, {0.6, 1, 1, 0, false}, {1.6, 0, 2, 0, false}, {3.5, 1, 3, 0, false},
        {3.7, 0, 4, 0, false}, {4.6, 1, 5, 0, false}}},
  };
  for (const auto& c : cases) {
    period_grid grid;
    grid.start(period);
    for (const switch_at& s : c.switches) {
      const auto placed = grid.place(static_cast<std::int64_t>(s.periods * period), s.index);
      EXPECT_EQ(placed.period, s.served) << c.what << " at " << s.periods;
      EXPECT_EQ(placed.missing, s.missing) << c.what << " at " << s.periods;
      EXPECT_EQ(placed.again, s.again) << c.what << " at " << s.periods;
    }
  }
}

TEST(FaultPeriods, APeriodCountsOnceAndEachStreamApart) {
  fault_periods faults;
  faults.reserve(10);
  faults.mark(3);
  faults.mark(3);
  faults.mark(4);
  EXPECT_EQ(faults.count(), 2u);
  faults.reserve(10);  // the driver made again: its period 3 is another one
  faults.mark(3);
  EXPECT_EQ(faults.count(), 3u);
  // Past the room each mark counts: never fewer than the periods that failed.
  faults.mark(12);
  faults.mark(12);
  EXPECT_EQ(faults.count(), 5u);
}

// A looped stream in stepped time: the host writes the frame counter on the
// grid into the half it is handed and reads the other direction's half; the
// device plays each period from the half the host should have filled (what
// it still holds when the host missed it) and loops it back `trip` frames
// later. Answers the host's figures.
struct loop_run {
  std::uint64_t periods = 0, dropouts = 0, round_trip_changes = 0;
  std::int64_t round_trip = -1;
};

loop_run run_loop(std::uint64_t size, std::uint64_t trip, std::uint64_t halves, const std::set<std::uint64_t>& missed) {
  std::vector<std::int32_t> buffer[2] = {std::vector<std::int32_t>(size), std::vector<std::int32_t>(size)};
  std::vector<std::int32_t> played;  // the device's output, frame by frame
  counter_check loop;
  loop.set_settle(3 * size);
  fault_periods faults;
  faults.reserve(halves);
  for (std::uint64_t p = 0; p < halves; ++p) {
    const bool served = missed.count(p) == 0;
    if (served) {
      for (std::uint64_t i = 0; i < size; ++i) {
        const std::uint64_t frame = p * size + i;
        const std::int32_t in = frame >= trip ? played[frame - trip] : 0;
        const std::int32_t pair[2] = {in, in};
        const std::int64_t written = loop.add(frame, pair);
        if (written >= 0) faults.mark(static_cast<std::uint64_t>(written) / size);
        buffer[p % 2][i] = counter_check::sample_for(frame);
      }
    } else {
      faults.mark(p);
    }
    played.insert(played.end(), buffer[p % 2].begin(), buffer[p % 2].end());
  }
  const auto f = loop.figures();
  return {faults.count(), f.dropouts, f.round_trip_changes, f.round_trip};
}

TEST(FaultPeriods, AHalfTheHostMissedIsOnePeriodHoweverManyChecksItTrips) {
  const struct {
    const char* what;
    std::uint64_t size, trip;
    std::set<std::uint64_t> missed;
    std::uint64_t periods;
  } cases[] = {
      {"a clean stream", 48, 240, {}, 0},
      {"one half", 48, 240, {50}, 1},
      {"two halves apart", 48, 240, {50, 90}, 2},
      {"two halves in a row", 48, 240, {50, 51}, 2},
      {"a trip of no whole number of halves", 64, 200, {40}, 1},
      {"a larger buffer", 240, 960, {20}, 1},
  };
  for (const auto& c : cases) {
    const loop_run r = run_loop(c.size, c.trip, 200, c.missed);
    EXPECT_EQ(r.periods, c.periods) << c.what;
    EXPECT_EQ(r.round_trip, static_cast<std::int64_t>(c.trip)) << c.what;
    EXPECT_EQ(r.round_trip_changes, 0u) << c.what << ": a stale half is no new latency";
    if (!c.missed.empty()) {
      EXPECT_GT(r.dropouts, c.missed.size()) << c.what << ": the breaks still count apart";
    }
  }
}

}  // namespace
