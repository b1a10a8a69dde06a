// The test host's checks of what came back: the looped frame counter and
// the received input against the file the device plays.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/asiohost/signal_check.h"

namespace {

using asiohost::counter_check;

// Feeds the counter values that the host wrote at `written` frames as read
// at frames from `first_read` on, on two inputs.
asiohost::loop_figures loop_of(const std::vector<std::uint64_t>& written, std::uint64_t first_read = 100) {
  counter_check check;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::int32_t s = counter_check::sample_for(written[i]);
    const std::int32_t pair[2] = {s, s};
    check.add(first_read + i, pair);
  }
  return check.figures();
}

std::vector<std::uint64_t> run(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint64_t> frames;
  for (std::uint64_t i = 0; i < count; ++i) frames.push_back(from + i);
  return frames;
}

std::vector<std::uint64_t> joined(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LoopedCounter, AWholeLoopHasOneRunAndAConstantRoundTrip) {
  const auto f = loop_of(run(0, 1000), 37);
  EXPECT_EQ(f.frames, 1000u);
  EXPECT_EQ(f.dropouts, 0u);
  EXPECT_EQ(f.lost_frames + f.repeated_frames + f.garbled_frames + f.channel_mismatches, 0u);
  EXPECT_EQ(f.longest_run, 1000u);
  EXPECT_EQ(f.round_trip, 37);
  EXPECT_EQ(f.round_trip_changes, 0u);
}

TEST(LoopedCounter, BreaksCountAsDropOutsWithTheFramesLostOrRepeated) {
  struct {
    const char* what;
    std::vector<std::uint64_t> written;
    std::uint64_t lost, repeated, longest;
  } cases[] = {
      {"a gap of 10", joined(run(0, 50), run(60, 50)), 10, 0, 50},
      // A half the host was late to write plays what it held a buffer ago:
      // back 64, then forward 64.
      {"a stale half", joined(joined(run(0, 64), run(0, 32)), run(96, 64)), 64, 64, 64},
      {"one frame twice", joined(run(0, 20), run(19, 30)), 0, 1, 30},
  };
  for (const auto& c : cases) {
    const auto f = loop_of(c.written);
    EXPECT_GE(f.dropouts, 1u) << c.what;
    EXPECT_EQ(f.lost_frames, c.lost) << c.what;
    EXPECT_EQ(f.repeated_frames, c.repeated) << c.what;
    EXPECT_EQ(f.longest_run, c.longest) << c.what;
    EXPECT_EQ(f.garbled_frames, 0u) << c.what;
  }
}

TEST(LoopedCounter, ADriverMadeAgainStartsANewRunWithoutADropOut) {
  counter_check check;
  auto add = [&](std::uint64_t from, std::uint64_t count) {
    for (std::uint64_t i = from; i < from + count; ++i) {
      const std::int32_t pair[2] = {counter_check::sample_for(i), counter_check::sample_for(i)};
      check.add(i + 30, pair);
    }
  };
  add(0, 50);
  check.restart();
  add(200, 40);
  EXPECT_EQ(check.figures().dropouts, 0u);
  EXPECT_EQ(check.figures().lost_frames, 0u);
  EXPECT_EQ(check.figures().longest_run, 50u);
  EXPECT_EQ(check.figures().round_trip_changes, 0u);

  // A stream made again at another size has another round trip: no change;
  // a change inside it is one.
  check.restart();
  for (std::uint64_t i = 300; i < 340; ++i) {
    const std::uint64_t read = i < 320 ? i + 90 : i + 91;
    const std::int32_t pair[2] = {counter_check::sample_for(i), counter_check::sample_for(i)};
    check.add(read, pair);
  }
  EXPECT_EQ(check.figures().round_trip, 91);
  EXPECT_EQ(check.figures().round_trip_changes, 1u);
}

TEST(LoopedCounter, AStaleHalfIsNoNewRoundTripButALastingShiftIs) {
  counter_check check;
  check.set_settle(3 * 48);
  std::uint64_t read = 240;
  std::vector<std::int64_t> off;
  auto add = [&](std::uint64_t written) {
    const std::int32_t pair[2] = {counter_check::sample_for(written), counter_check::sample_for(written)};
    if (const std::int64_t at = check.add(read, pair); at >= 0) off.push_back(at);
    ++read;
  };
  for (std::uint64_t w = 0; w < 480; ++w) add(w);
  // The half written at 480 was missed: the device played the one written
  // at 384 in its place.
  for (std::uint64_t w = 384; w < 432; ++w) add(w);
  for (std::uint64_t w = 528; w < 1000; ++w) add(w);
  EXPECT_EQ(check.figures().round_trip, 240);
  EXPECT_EQ(check.figures().round_trip_changes, 0u);
  EXPECT_EQ(check.figures().dropouts, 2u);
  ASSERT_EQ(off.size(), 48u) << "the stale frames, and only they, came back off the round trip";
  EXPECT_EQ(off.front(), 480) << "where the host should have written them";
  EXPECT_EQ(off.back(), 527);

  // Ten frames more latency for good: one change once it has held.
  off.clear();
  for (std::uint64_t w = 990; w < 1400; ++w) add(w);
  EXPECT_EQ(check.figures().round_trip, 250);
  EXPECT_EQ(check.figures().round_trip_changes, 1u);
  EXPECT_EQ(off.size(), 3u * 48) << "frames off the old trip until the new one settled";
}

TEST(LoopedCounter, TheCounterPassingZeroIsNoBreak) {
  const std::uint64_t wrap = std::uint64_t{1} << 24;
  const auto f = loop_of(run(wrap - 5, 10), 7);
  EXPECT_EQ(f.dropouts, 0u);
  EXPECT_EQ(f.longest_run, 10u);
  EXPECT_EQ(f.round_trip_changes, 0u);
}

TEST(LoopedCounter, GarbledSamplesAndDisagreeingChannelsInsideARunAreCounted) {
  counter_check check;
  for (std::uint64_t i = 0; i < 40; ++i) {
    std::int32_t s = counter_check::sample_for(i);
    std::int32_t pair[2] = {s, s};
    if (i == 10) pair[1] |= 0x7F;  // not a counter word
    if (i == 20) pair[1] = 0;      // the second input disagrees between whole frames
    check.add(i + 5, pair);
  }
  EXPECT_EQ(check.figures().garbled_frames, 1u);
  EXPECT_EQ(check.figures().channel_mismatches, 1u);
  EXPECT_EQ(check.figures().dropouts, 0u) << "a garbled frame keeps its place in the run";
}

TEST(LoopedCounter, AChannelReadWhileTheHostWroteTheFrameIsPartOfTheDropOut) {
  counter_check check;
  auto add = [&](std::uint64_t read, std::int32_t first, std::int32_t second) {
    const std::int32_t pair[2] = {first, second};
    check.add(read, pair);
  };
  for (std::uint64_t i = 0; i < 10; ++i) add(i, counter_check::sample_for(i), counter_check::sample_for(i));
  // The first input has frame 10 written, the second still the stale value;
  // frame 11 is still stale on both.
  add(10, counter_check::sample_for(10), counter_check::sample_for(2));
  add(11, counter_check::sample_for(3), counter_check::sample_for(3));
  EXPECT_EQ(check.figures().channel_mismatches, 0u);
  EXPECT_EQ(check.figures().dropouts, 1u);

  // Far from the drop-out a disagreement is a fault again.
  const std::uint64_t far = 4 + counter_check::mismatch_guard;
  for (std::uint64_t i = 4; i < far + 10; ++i)
    add(i + 8, counter_check::sample_for(i), counter_check::sample_for(i == far ? i + 1 : i));
  EXPECT_EQ(check.figures().channel_mismatches, 1u);
  EXPECT_EQ(check.figures().dropouts, 1u);
}

// Left-justified 24-bit samples of a short non-repeating signal.
std::vector<std::int32_t> file_of(std::size_t frames) {
  std::vector<std::int32_t> samples;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    x = x * 1103515245u + 12345u;
    samples.push_back(static_cast<std::int32_t>(x & 0xFFFFFF00u));
  }
  return samples;
}

// The file as recorded on two inputs (the second silent), from file frame
// `from` on, `count` frames, wrapping.
std::vector<std::int32_t> recorded_from(const std::vector<std::int32_t>& file, std::size_t from, std::size_t count) {
  std::vector<std::int32_t> recorded;
  for (std::size_t i = 0; i < count; ++i) {
    recorded.push_back(file[(from + i) % file.size()]);
    recorded.push_back(0);
  }
  return recorded;
}

TEST(ReceivedInput, IsTheFileAtAConstantShiftAfterSilenceWrappingAtItsEnd) {
  const auto file = file_of(500);
  std::vector<std::int32_t> recorded(2 * 30, 0);
  const auto played = recorded_from(file, 420, 300);
  recorded.insert(recorded.end(), played.begin(), played.end());
  const auto f = asiohost::match_input(recorded, 2, file, 1);
  EXPECT_EQ(f.frames, 330u);
  EXPECT_EQ(f.silent, 30u);
  EXPECT_EQ(f.matched, 300u);
  EXPECT_EQ(f.garbled, 0u);
  EXPECT_EQ(f.dropouts, 0u);
  EXPECT_EQ(f.first_shift, 390) << "file frame 420 at recorded frame 30";
}

TEST(ReceivedInput, ADropOutMovesTheShiftAndWrongSamplesAreGarbled) {
  const auto file = file_of(500);
  auto recorded = recorded_from(file, 0, 100);
  const auto after = recorded_from(file, 250, 100);
  recorded.insert(recorded.end(), after.begin(), after.end());
  auto f = asiohost::match_input(recorded, 2, file, 1);
  EXPECT_EQ(f.matched, 200u);
  EXPECT_EQ(f.dropouts, 1u);
  EXPECT_EQ(f.garbled, 0u);

  recorded[2 * 150] ^= 0x100;        // one bit of the 24 wrong
  recorded[2 * 160 + 1] = 0x7FFF00;  // sound on the silent input
  f = asiohost::match_input(recorded, 2, file, 1);
  EXPECT_EQ(f.garbled, 2u);
  EXPECT_EQ(f.dropouts, 1u) << "the run goes on after a wrong sample";
}

}  // namespace
