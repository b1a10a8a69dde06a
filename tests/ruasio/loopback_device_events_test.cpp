// What happens to the device under a streaming driver: another program's
// staged reset.

#include "tests/ruasio/loopback_fixture.h"
#include "tests/ruasio/other_program.h"

namespace ruasio_test {
namespace {

constexpr std::int64_t second = platform::ticks_per_second;

// The host hears of the reset once, makes the driver again as a host does
// (stop, dispose, release, create) once the reset is over, and the new
// driver's stream carries the looped counter whole to the end.
TEST_F(AsioLoopback, AnotherProgramsResetAsksTheHostForOneResetThenTheNewDriverStreamsWhole) {
  plug_looped();
  other_program panel;
  ASSERT_TRUE(panel.open());
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  bool reset_started = false;
  before_recreate = [&] {
    for (int ms = 0; ms < 10000 && !panel.reset_done(); ++ms) {
      panel.let_settle();
      run_ms(1);
    }
  };
  at_step = [&] {
    panel.let_settle();
    if (!reset_started && streamed_for() >= second) {
      reset_started = true;
      panel.start_reset();
    }
  };
  std::vector<std::int64_t> starts;
  asiohost::stream_options options;
  options.rate = 44100;
  options.size = asiohost::size_choice::frames;
  options.frames = 256;
  options.seconds = 8;
  options.started = [&](double, std::int32_t) { starts.push_back(platform::the_clock().now()); };
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);
  ASSERT_TRUE(reset_started);
  EXPECT_TRUE(panel.reset_done());
  EXPECT_EQ(f.reset_requests, 1);
  EXPECT_EQ(f.recreated, 1);
  EXPECT_EQ(f.created, ASE_OK) << f.created_text;
  ASSERT_EQ(starts.size(), 2u);
  const std::int64_t second_stream = starts.front() + options.seconds * second - starts.back();
  EXPECT_GE(second_stream, 4 * second) << "the reset left the new stream too little time to judge";
  EXPECT_EQ(f.rate, 44100.0);
  EXPECT_TRUE(f.audio_returned);
  EXPECT_EQ(f.lost_frames, 0u);
  EXPECT_EQ(f.repeated_frames, 0u);
  EXPECT_EQ(f.dropouts, 0u);
  EXPECT_EQ(f.garbled_frames, 0u);
  EXPECT_EQ(f.channel_mismatches, 0u);
  // The first stream ran about a second: the longest run is the new one's,
  // whole but for the round trip before its loop closed.
  EXPECT_GE(static_cast<double>(f.longest_run), (static_cast<double>(second_stream) / second - 0.1) * 44100);
  EXPECT_EQ(f.repeated_halves, 0u);
  EXPECT_EQ(f.late_halves, 0u);
  EXPECT_EQ(f.position_faults, 0u);
  // One switch per half in each stream.
  EXPECT_NEAR(static_cast<double>(f.switches), static_cast<double>(f.expected_switches), 2.0);
}

}  // namespace
}  // namespace ruasio_test
