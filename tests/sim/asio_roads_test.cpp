// The ASIO roads across programs through one machine host, on a looped-back
// M9v with "disable_rukrnlap" 1, in real time: the test ASIO host streams at
// the size the settings prefer and checks its looped frame counter between
// drop-outs (which it counts, a loaded machine has them); a control
// panel's rate change and a settings write each make it reset once and
// stream again, the second at the buffer size written; killed mid-stream,
// it leaves no shared object or mapping behind, and a new one streams.

#include <signal.h>

#include <fstream>

#include "common/product_identity.h"
#include "platform/kernel/pool.h"
#include "platform/registry/registry.h"
#include "sim/host/host_options.h"
#include "sim/host/machine_host.h"
#include "tests/sim/asio_road.h"

namespace {

using sim_test::asio_lines;
using yelt::test::probe_process;
using yelt::test::eventually;

constexpr int verdict_seconds = 120;
constexpr int restart_seconds = 30;

class AsioRoads : public sim_test::AsioRoadTest {
 protected:
  // The wait path's tolerances at their largest, so that the drop-outs of
  // a loaded machine are taken by resyncs and every reset request the host
  // gets is one that the panel or the settings asked for.
  static void tolerate_dropouts() {
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                       platform::registry::key_all_access, key.out()),
              0u);
    for (const auto& [name, value] : {std::pair{"wait_timeout_retry_max", 16u}, {"wrong_toggle_retry_max", 16u},
                                      {"wrong_ts_retry_max", 16u}, {"wrong_wd_retry_max", 16u},
                                      {"resync_retry_max", 16u}, {"max_buggy_cases", 32u}})
      ASSERT_EQ(platform::reg_set_dword(key.get(), name, value), 0u) << name;
  }
};

TEST_F(AsioRoads, APanelsRateChangeAndASettingsWriteEachMakeTheStreamingHostStartAgainOnce) {
  tolerate_dropouts();
  auto host = start_host(sim_test::looped_m9v(48000));
  ASSERT_TRUE(host);
  // The driver's preferred size is the settings' buffer time: 5 ms.
  auto asio = start_asiohost({"--size", "preferred", "--until-closed"});
  asio_lines seen;
  ASSERT_EQ(wait_for(*asio, {"streaming at "}, restart_seconds, seen), "streaming at 48000 Hz, 240 frames")
      << seen.text();

  // The control panel's road: the rate stored, a reset needed (288), the
  // reset run; the host is asked to reset and streams at the new rate.
  probe_process panel(API_PROBE);
  ASSERT_EQ(panel.ask("device-open"), "code 0");
  EXPECT_EQ(panel.ask("set-rate 44100"), "code 288");
  EXPECT_EQ(panel.ask("reset"), "code 0");
  EXPECT_EQ(wait_for(*asio, {"streaming at "}, restart_seconds, seen), "streaming at 44100 Hz, 221 frames")
      << seen.text();
  EXPECT_EQ(panel.ask("rate"), "rate 44100");

  // Another program writes the ASIO buffer time through the settings
  // channel (10 ms): the host streams again at the size the driver reads back.
  probe_process settings(API_PROBE);
  EXPECT_EQ(settings.ask("asio-setting 1 100"), "code 0");
  EXPECT_EQ(wait_for(*asio, {"streaming at "}, restart_seconds, seen), "streaming at 44100 Hz, 441 frames")
      << seen.text();

  const int exit_code = finish(*asio, verdict_seconds, seen);
  EXPECT_TRUE(exit_code == 0 || (exit_code == 1 && seen.failed_on_real_time_only()))
      << "the looped counter came back whole between drop-outs";
  EXPECT_EQ(seen.figure("reset requests: "), 2) << "one for the panel's reset, one for the settings write";
  EXPECT_TRUE(seen.has("reset requests: 2, driver created again: 2")) << seen.text();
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
  const auto views_before = static_cast<std::int64_t>(yelt::test::kernel_views_in_this_process());
  const auto objects_before = static_cast<std::int64_t>(yelt::test::live_shared_objects());

  auto doomed = start_asiohost({"--size", "largest", "--seconds", "120"});
  asio_lines seen;
  ASSERT_FALSE(wait_for(*doomed, {"streaming at "}, restart_seconds, seen).empty()) << seen.text();
  EXPECT_GT(platform::kernel::pool_outstanding(), pool_before);
  EXPECT_GT(static_cast<std::int64_t>(yelt::test::kernel_views_in_this_process()), views_before)
      << "the page and the channel buffers";
  EXPECT_GT(static_cast<std::int64_t>(yelt::test::live_shared_objects()), objects_before)
      << "the driver's mutexes and events";

  doomed->kill();
  EXPECT_TRUE(eventually([&] { return host_->server().connection_count() == 0; }));
  EXPECT_TRUE(eventually([&] { return platform::kernel::pool_outstanding() == pool_before; }))
      << platform::kernel::pool_outstanding() - pool_before << " blocks of the dead host's sessions and block";
  std::int64_t objects_left = -1, views_left = -1;
  eventually([&] {
    objects_left = static_cast<std::int64_t>(yelt::test::live_shared_objects()) - objects_before;
    views_left = static_cast<std::int64_t>(yelt::test::kernel_views_in_this_process()) - views_before;
    return objects_left == 0 && views_left == 0;
  });
  EXPECT_EQ(objects_left, 0) << "shared objects the dead host made or the kernel kept for it";
  EXPECT_EQ(views_left, 0) << "kernel mappings of the dead host's page and buffers";

  auto next = start_asiohost({"--size", "largest", "--seconds", "3"});
  asio_lines again;
  const int exit_code = finish(*next, verdict_seconds, again);
  EXPECT_TRUE(exit_code == 0 || (exit_code == 1 && again.failed_on_real_time_only()));
  EXPECT_TRUE(again.has("streaming at 48000 Hz, 960 frames"));
}

}  // namespace
