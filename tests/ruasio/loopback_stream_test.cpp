// The driver streams on the looped-back M9v: the host asks for 48000 Hz on
// a device running at 44100, the engine's staged reset changes the device
// and another process hears of it once, then a run of 60 stream seconds at
// each size (the smallest, 128 and 512 frames, the preferred and the
// largest) shows the looped frame counter whole, a constant round trip,
// one switch per half and sample positions in step. A restart after the
// reset whose first transfer comes too late for its start frame starts
// again at a fresh frame, or, when it never makes it, the host hears that
// its buffers could not be made: never a stream that is silent.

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

struct missed_start {
  const char* name;
  std::int32_t refusals;  // first transfers refused after the reset; -1: all
  bool streams;
};

void PrintTo(const missed_start& run, std::ostream* out) { *out << run.name; }

class MissedStartLoopback : public AsioLoopback, public ::testing::WithParamInterface<missed_start> {};

TEST_P(MissedStartLoopback, TheResetsRestartStartsAgainAtAFreshFrameOrTheHostHearsItFailed) {
  plug_looped();
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  // Between the reset's stop and its restart, the bus is made to refuse the
  // output's first transfers as if their start frame had passed.
  bool injected = false;
  at_step = [&] {
    if (injected || device() == nullptr || device()->current_reset_stage() != 2) return;
    const std::uint8_t output = usb_test::UsbMachineTest::engine(true)->endpoint().address;
    port->inject_fault({platform::usb::usb_fault_kind::start_frame_passed, output, GetParam().refusals, -1});
    injected = true;
  };
  asiohost::stream_options options;
  options.rate = 48000;
  options.seconds = 5;
  const asiohost::stream_figures f = stream(options);
  at_step = nullptr;
  port->clear_faults();
  asiohost::print_figures(f, std::cout);
  ASSERT_TRUE(injected);
  if (GetParam().streams) {
    expect_clean(f);
    EXPECT_EQ(f.rate, 48000.0);
  } else {
    EXPECT_EQ(f.created, ASE_InvalidMode);
    EXPECT_EQ(f.switches, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, MissedStartLoopback,
                         ::testing::Values(missed_start{"once", 1, true}, missed_start{"twice", 2, true},
                                           missed_start{"always", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruasio_test
