// The ASIO roads across programs through one machine host, on a looped-back
// M9v with "disable_rukrnlap" 1, in real time: the test ASIO host streams at
// the largest buffer size and checks its looped frame counter between
// drop-outs (which it counts, a loaded machine has them); a control
// panel's rate change and a settings write make it reset and stream again;
// killed mid-stream, it leaves nothing in the host, and a new one streams.

#include <signal.h>

#include <fstream>

#include "platform/kernel/pool.h"
#include "sim/host/host_options.h"
#include "sim/host/machine_host.h"
#include "tests/sim/asio_road.h"

namespace {

using sim_test::asio_lines;
using sim_test::probe_process;
using yelt::test::eventually;

constexpr int verdict_seconds = 120;
constexpr int restart_seconds = 30;

class AsioRoads : public sim_test::AsioRoadTest {};

TEST_F(AsioRoads, APanelsRateChangeAndASettingsWriteEachMakeTheStreamingHostStartAgain) {
  auto host = start_host(sim_test::looped_m9v(48000));
  ASSERT_TRUE(host);
  auto asio = start_asiohost({"--size", "largest", "--seconds", "30"});
  asio_lines seen;
  ASSERT_EQ(wait_for(*asio, {"streaming at "}, restart_seconds, seen), "streaming at 48000 Hz, 960 frames")
      << seen.text();

  // The control panel's road: the rate stored, a reset needed (288), the
  // reset run; the host is asked to reset and streams at the new rate.
  probe_process panel(API_PROBE);
  ASSERT_EQ(panel.ask("device-open"), "code 0");
  EXPECT_EQ(panel.ask("set-rate 44100"), "code 288");
  EXPECT_EQ(panel.ask("reset"), "code 0");
  EXPECT_EQ(wait_for(*asio, {"streaming at 44100 Hz"}, restart_seconds, seen), "streaming at 44100 Hz, 882 frames")
      << seen.text();
  EXPECT_EQ(panel.ask("rate"), "rate 44100");
  const std::size_t starts_before_setting = seen.lines.size();

  // Another program writes the ASIO buffer size through the settings channel.
  probe_process settings(API_PROBE);
  EXPECT_EQ(settings.ask("asio-setting 1 100"), "code 0");
  EXPECT_FALSE(wait_for(*asio, {"streaming at "}, restart_seconds, seen).empty()) << seen.text();
  EXPECT_GT(seen.lines.size(), starts_before_setting);

  const int exit_code = finish(*asio, verdict_seconds, seen);
  EXPECT_TRUE(exit_code == 0 || (exit_code == 1 && seen.failed_on_real_time_only()))
      << "the looped counter came back whole between drop-outs";
  EXPECT_GE(seen.figure("reset requests: "), 2);
  EXPECT_TRUE(seen.has("timer mode: no (the buffers are mapped from the kernel)"));
  EXPECT_EQ(seen.figure("sample positions out of step: "), 0);
  EXPECT_EQ(panel.ask("rate"), "rate 44100") << "the host kept the panel's rate";
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// The host in this process, so that what the driver holds can be counted.
class KilledAsioHost : public sim_test::AsioRoadTest {
 protected:
  void SetUp() override {
    AsioRoadTest::SetUp();
    std::string error;
    host_ = sim::host::machine_host::start(root(), error);
    ASSERT_TRUE(host_) << error;
    auto spec = sim::host::parse_attach_spec(sim_test::looped_m9v(48000), error);
    ASSERT_TRUE(spec) << error;
    const auto [status, attached] = host_->attach(*spec);
    ASSERT_EQ(status, 0u) << attached;
  }
  void TearDown() override { host_.reset(); }

  std::unique_ptr<sim::host::machine_host> host_;
};

TEST_F(KilledAsioHost, LeavesNoSessionBlockOrMappingBehindAndANewHostStreams) {
  const std::int64_t pool_before = platform::kernel::pool_outstanding();
  const std::size_t views_before = sim_test::kernel_views_in_this_process();

  auto doomed = start_asiohost({"--size", "largest", "--seconds", "120"});
  asio_lines seen;
  ASSERT_FALSE(wait_for(*doomed, {"streaming at "}, restart_seconds, seen).empty()) << seen.text();
  EXPECT_GT(platform::kernel::pool_outstanding(), pool_before);
  EXPECT_GT(sim_test::kernel_views_in_this_process(), views_before) << "the page and the channel buffers";

  doomed->kill();
  EXPECT_TRUE(eventually([&] { return host_->server().connection_count() == 0; }));
  EXPECT_TRUE(eventually([&] { return platform::kernel::pool_outstanding() == pool_before; }))
      << platform::kernel::pool_outstanding() - pool_before << " blocks of the dead host's sessions and block";
  EXPECT_TRUE(eventually([&] { return sim_test::kernel_views_in_this_process() == views_before; }));

  auto next = start_asiohost({"--size", "largest", "--seconds", "3"});
  asio_lines again;
  const int exit_code = finish(*next, verdict_seconds, again);
  EXPECT_TRUE(exit_code == 0 || (exit_code == 1 && again.failed_on_real_time_only()));
  EXPECT_TRUE(again.has("streaming at 48000 Hz, 960 frames"));
}

}  // namespace
