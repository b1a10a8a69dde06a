// What happens to the device under a streaming driver: another program's
// staged reset, and the device pulled out.

#include <thread>
#include <vector>

#include "ruasio/asio_error_texts.h"
#include "tests/ruasio/loopback_fixture.h"
#include "tests/ruasio/other_program.h"
#include "tests/support/message_box_recorder.h"

namespace ruasio_test {
namespace {

constexpr std::int64_t second = platform::ticks_per_second;

TEST_F(AsioLoopback, AnotherProgramsResetAsksTheHostForOneReset) {
  plug_looped();
  other_program panel;
  ASSERT_TRUE(panel.open());
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  bool reset_started = false;
  // The host makes the driver again once the other program's reset is over.
  before_recreate = [&] {
    for (int ms = 0; ms < 10000 && !panel.reset_done(); ++ms) run_ms(1);
  };
  at_step = [&] {
    if (!reset_started && streamed_for() >= second) {
      reset_started = true;
      panel.start_reset();
    }
  };
  asiohost::stream_options options;
  options.rate = 44100;
  options.size = asiohost::size_choice::frames;
  options.frames = 256;
  options.seconds = 5;
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);
  ASSERT_TRUE(reset_started);
  EXPECT_EQ(f.reset_requests, 1);
  EXPECT_EQ(f.recreated, 1);
}

TEST_F(AsioLoopback, UnpluggingGives1617OneBoxAndCallbacksEvery10MsUntilTheHostStops) {
  yelt::test::MessageBoxRecorder boxes;
  plug_looped();
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  std::thread unplugging;
  std::int64_t unplugged = -1, last_position = -1;
  std::vector<std::int64_t> switch_times;  // clock times of callbacks after the unplug
  at_step = [&] {
    if (streamed_for() < 0) return;
    const std::int64_t now = platform::the_clock().now();
    const std::int64_t position = sample_position(driver);
    if (unplugged >= 0 && position != last_position) switch_times.push_back(now);
    last_position = position;
    if (unplugged < 0 && streamed_for() >= second) {
      unplugged = now;
      // The removal waits for the kernel's engines, which this thread's
      // steps run.
      unplugging = std::thread([this] { unplug(); });
    }
  };
  asiohost::stream_options options;
  options.rate = 44100;
  options.size = asiohost::size_choice::frames;
  options.frames = 256;
  options.seconds = 3;
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);

  ASSERT_TRUE(unplugging.joinable());
  unplugging.join();
  // 1617 shows the box (any other code would ask the host for a reset).
  EXPECT_EQ(f.reset_requests, 0);
  ASSERT_TRUE(yelt::test::eventually([&] { return boxes.boxes().size() == 1; }));
  EXPECT_EQ(boxes.boxes()[0].text, asio_error_text(text_stopped_unexpectedly));
  // The callbacks went on, each touching the channel buffers, which stay
  // mapped until disposeBuffers releases them.
  ASSERT_GE(switch_times.size(), 100u);
  std::size_t steady = 0;
  for (std::size_t i = 1; i < switch_times.size(); ++i)
    if (switch_times[i] - switch_times[i - 1] == 10 * platform::ticks_per_ms) ++steady;
  // The first ones after the unplug are still the stream's last halves.
  EXPECT_GE(steady, switch_times.size() - 4);
  EXPECT_EQ(switch_times.back() - switch_times[switch_times.size() - 1 - steady],
            static_cast<std::int64_t>(steady) * 10 * platform::ticks_per_ms);
}

}  // namespace
}  // namespace ruasio_test
