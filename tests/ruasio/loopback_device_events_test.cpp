// What happens to the device under a streaming driver: another program's
// staged reset.

#include "tests/ruasio/loopback_fixture.h"
#include "tests/ruasio/other_program.h"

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

}  // namespace
}  // namespace ruasio_test
