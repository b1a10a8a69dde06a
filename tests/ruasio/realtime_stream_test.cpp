// The stepped loopback runs again in real time, as programs: machinehost
// serves a looped-back M9v running at 44100 Hz, a control panel process
// watches for resets, and the test ASIO host asks for 48000 Hz (the
// engine's staged reset, heard once) and streams at each size, printing its
// figures. A loaded machine has drop-outs; what must hold whatever the load:
// the looped counter never garbled and the inputs never disagreeing between
// drop-outs, the sizes and rate asked for, kernel buffers (no timer mode)
// and sample positions in step. The same once with the machine in the
// host's own process.

#include <signal.h>

#include <functional>

#include "tests/sim/asio_road.h"

namespace {

using sim_test::asio_lines;
using sim_test::probe_process;

constexpr int verdict_seconds = 180;
const std::string run_seconds = "20";

struct sized_run {
  const char* name;
  const char* size;
  const char* streaming;  // the line of the first start
};

void PrintTo(const sized_run& run, std::ostream* out) { *out << run.name; }

class RealTimeRun : public sim_test::AsioRoadTest {
 protected:
  // On a loaded machine the device's restart after the staged reset can
  // miss its first bus frame, and then the driver cannot stream: such a run
  // is made again on a freshly plugged device, twice at most. Answers the
  // exit code; `seen` holds the last run's lines.
  static int run_streaming(const std::function<int(asio_lines&)>& run, asio_lines& seen) {
    int exit_code = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      seen = {};
      exit_code = run(seen);
      if (!seen.has("FAILED: the driver did not stream")) break;
    }
    return exit_code;
  }
  static void expect_whole(int exit_code, const asio_lines& seen) {
    EXPECT_TRUE(exit_code == 0 || (exit_code == 1 && seen.failed_on_real_time_only()))
        << "the looped counter came back, never garbled between drop-outs";
    EXPECT_TRUE(seen.has("timer mode: no (the buffers are mapped from the kernel)"));
    EXPECT_EQ(seen.figure("sample positions out of step: "), 0);
    EXPECT_GT(seen.figure("buffer switches: "), 0);
  }
};

class RealTimeLoopback : public RealTimeRun, public ::testing::WithParamInterface<sized_run> {};

TEST_P(RealTimeLoopback, TheHostsRateResetsTheDeviceOnceThenTheLoopComesBack) {
  asio_lines seen;
  std::string resets_heard;
  const int exit_code = run_streaming(
      [&](asio_lines& lines) {
        auto host = start_host(sim_test::looped_m9v(44100));
        if (!host) return -1;
        probe_process panel(API_PROBE);
        if (panel.ask("device-watch") != "code 0") return -1;
        auto asio = start_asiohost({"--rate", "48000", "--size", GetParam().size, "--seconds", run_seconds});
        const int code = finish(*asio, verdict_seconds, lines);
        resets_heard = panel.ask("resets 10000 1");
        host->signal_and_wait(SIGTERM);
        return code;
      },
      seen);
  EXPECT_TRUE(seen.has(GetParam().streaming)) << seen.text();
  expect_whole(exit_code, seen);
  EXPECT_EQ(resets_heard, "resets 1") << "the engine's own staged reset is announced once";
}

// At 48000 Hz the driver offers 48 to 960 frames and prefers 5 ms.
INSTANTIATE_TEST_SUITE_P(Sizes, RealTimeLoopback,
                         ::testing::Values(sized_run{"smallest", "smallest", "streaming at 48000 Hz, 48 frames"},
                                           sized_run{"frames128", "128", "streaming at 48000 Hz, 128 frames"},
                                           sized_run{"frames512", "512", "streaming at 48000 Hz, 512 frames"},
                                           sized_run{"preferred", "preferred", "streaming at 48000 Hz, 240 frames"},
                                           sized_run{"largest", "largest", "streaming at 48000 Hz, 960 frames"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealTimeRun, TheMachineInTheHostsOwnProcess) {
  asio_lines seen;
  const int exit_code = run_streaming(
      [](asio_lines& lines) {
        auto asio =
            start_asiohost({"--machine", sim_test::looped_m9v(44100), "--rate", "48000", "--seconds", run_seconds});
        return finish(*asio, verdict_seconds, lines);
      },
      seen);
  EXPECT_TRUE(seen.has("streaming at 48000 Hz, 240 frames")) << seen.text();
  expect_whole(exit_code, seen);
  EXPECT_TRUE(seen.has("driver: YELT M9v P3.4e ASIO (the machine in this process)"));
}

}  // namespace
