// The driver's wait for each half on the looped-back M9v beyond the
// event: polling the page's ready count, and a stretch of failed bus
// transfers that the engine resynchronises after.

#include <vector>

#include "sim/interface_descriptors.h"
#include "tests/ruasio/loopback_fixture.h"

namespace ruasio_test {
namespace {

// A run of the looped frame counter without a gap: frames [first, end) of
// what the host received.
struct unbroken_run {
  std::size_t first = 0, end = 0;
};

// Over the first channel of what was received, `channels` samples a frame.
std::vector<unbroken_run> unbroken_runs(const std::vector<std::int32_t>& received, std::size_t channels) {
  std::vector<unbroken_run> runs;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; channels != 0 && i < received.size() / channels; ++i) {
    const std::uint32_t counter = (static_cast<std::uint32_t>(received[i * channels]) >> 8) & 0xFFFFFF;
    if (counter == 0) {
      previous = 0;
      continue;
    }
    if (previous != 0 && counter == ((previous + 1) & 0xFFFFFF) && !runs.empty() && runs.back().end == i) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1});
    }
    previous = counter;
  }
  return runs;
}


TEST_F(AsioLoopback, PollingTheReadyCountStreamsWhole) {
  set_asio_option("sync_mode", common::sync_mode_polling);
  plug_looped();
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  asiohost::stream_options options;
  options.rate = 44100;
  options.size = asiohost::size_choice::frames;
  options.frames = 128;
  options.seconds = 10;
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);
  expect_clean(f);
  EXPECT_EQ(sync_mode_seen, common::sync_mode_polling);
}

// For 300 ms the bus fails every transfer on both audio endpoints: the
// input stops while the output runs on, the halves come apart, and the
// engine resynchronises the two instead of giving up.
TEST_F(AsioLoopback, AStretchOfFailedTransfersIsResynchronisedAndTheStreamGoesOn) {
  plug_looped();
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  constexpr std::int64_t fault_after = 2 * platform::ticks_per_second;
  constexpr std::int64_t fault_length = 300 * platform::ticks_per_ms;
  std::int64_t fault_start = -1, fault_frame = -1, cleared_frame = -1;
  std::uint32_t resyncs_before = 0, resyncs_after = 0;
  at_step = [&] {
    AsioStreamEngine* e = engine.load();
    if (streamed_for() < 0 || e == nullptr) return;
    const std::int64_t now = platform::the_clock().now();
    if (fault_start < 0 && streamed_for() >= fault_after) {
      fault_start = now;
      fault_frame = sample_position(driver);
      resyncs_before = e->sync().resyncs();
      for (const std::uint8_t endpoint : {sim::interface_layout::output_endpoint, sim::interface_layout::input_endpoint})
        port->inject_fault({platform::usb::usb_fault_kind::transfer_error, endpoint, -1, -1});
    } else if (fault_start >= 0 && cleared_frame < 0 && now - fault_start >= fault_length) {
      port->clear_faults();
      cleared_frame = sample_position(driver);
    }
    resyncs_after = e->sync().resyncs();
  };
  asiohost::stream_options options;
  options.rate = 44100;
  options.size = asiohost::size_choice::frames;
  options.frames = 256;
  options.seconds = 6;
  options.record = true;
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);

  ASSERT_GE(cleared_frame, 0) << "the stream ended before the bus came back";
  EXPECT_GT(resyncs_after, resyncs_before);
  EXPECT_EQ(f.reset_requests, 0);
  const std::vector<unbroken_run> runs = unbroken_runs(f.received, f.recorded_channels);
  const std::size_t frames = f.recorded_channels == 0 ? 0 : f.received.size() / f.recorded_channels;
  ASSERT_GE(runs.size(), 2u);
  // Whole from the loop's closing up to the stall...
  EXPECT_GE(static_cast<std::int64_t>(runs.front().end), fault_frame);
  // ...and again soon after the bus came back, to the end of the run.
  const unbroken_run& last = runs.back();
  EXPECT_EQ(last.end, frames);
  EXPECT_LT(static_cast<std::int64_t>(last.first), cleared_frame + 44100);
  EXPECT_GE(last.end - last.first, 2u * 44100);
}

}  // namespace
}  // namespace ruasio_test
