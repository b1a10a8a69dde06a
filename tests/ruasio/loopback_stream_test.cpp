// The driver streams on the looped-back M9v: the host asks for 48000 Hz on
// a device running at 44100, the engine's staged reset changes the device
// and another process hears of it once, then a run of 60 stream seconds at
// each size (the smallest, 128 and 512 frames, the preferred and the
// largest) shows the looped frame counter whole, a constant round trip,
// one switch per half and sample positions in step.

#include "tests/ruasio/loopback_fixture.h"
#include "tests/ruasio/other_program.h"

namespace ruasio_test {
namespace {

struct sized_run {
  const char* name;
  asiohost::size_choice size;
  std::int32_t frames;  // size_choice::frames
};

void PrintTo(const sized_run& run, std::ostream* out) { *out << run.name; }

class SizedLoopback : public AsioLoopback, public ::testing::WithParamInterface<sized_run> {};

TEST_P(SizedLoopback, TheHostsRateResetsTheDeviceOnceThenAMinuteStreamsWhole) {
  plug_looped();
  other_program panel;
  ASSERT_TRUE(panel.open());
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  asiohost::stream_options options;
  options.rate = 48000;
  options.size = GetParam().size;
  options.frames = GetParam().frames;
  options.seconds = 60;
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);
  expect_clean(f);
  EXPECT_EQ(f.rate, 48000.0);
  // At 48000 Hz the driver offers 48 to 960 frames (the kernel's 384 to
  // 7680 bytes of double buffer).
  if (GetParam().size == asiohost::size_choice::smallest) {
    EXPECT_EQ(f.size, 48);
  }
  if (GetParam().size == asiohost::size_choice::largest) {
    EXPECT_EQ(f.size, 960);
  }
  EXPECT_EQ(panel.heard.calls.load(), 1) << "the engine's own staged reset is announced once";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedLoopback,
                         ::testing::Values(sized_run{"smallest", asiohost::size_choice::smallest, 0},
                                           sized_run{"frames128", asiohost::size_choice::frames, 128},
                                           sized_run{"frames512", asiohost::size_choice::frames, 512},
                                           sized_run{"preferred", asiohost::size_choice::preferred, 0},
                                           sized_run{"largest", asiohost::size_choice::largest, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruasio_test
