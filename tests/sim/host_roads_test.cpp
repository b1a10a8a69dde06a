// Roads across programs through one machine host with the package's driver:
// a foot switch reaching a system-exclusive channel client and its LED
// command reaching the interface, a device detached under open clients,
// the host stopping under them, and a client killed while it holds the
// driver's sessions, queues and direct-stream buffers. Real time, real
// processes, on a looped-back M9v with "disable_rukrnlap" 1.

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"
#include "platform/usb/usb_bus.h"
#include "sim/host/bus_floor.h"
#include "sim/host/host_options.h"
#include "sim/host/machine_host.h"
#include "sim/sysex_responder.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"
#include "tests/support/scheduling_rights.h"

namespace {

using yelt::test::machinehost_control;
using yelt::test::probe_process;
using yelt::test::eventually;
namespace fs = std::filesystem;

constexpr const char* looped_m9v = "m9v,input=loopback,param=disable_rukrnlap:1,param=def_sr:48000";

fs::path root() { return std::getenv(platform::machine_root_variable); }

void install_driver() {
  const fs::path drivers = root() / platform::system_folder_name / "drivers";
  fs::create_directories(drivers);
  fs::copy_file(DRIVER_MODULE, drivers / sim::host::driver_file, fs::copy_options::overwrite_existing);
}

std::string hex_of(const sim::sysex_message& message) {
  std::string text;
  char digits[4];
  for (std::uint8_t b : message) {
    std::snprintf(digits, sizeof digits, " %02X", b);
    text += digits;
  }
  return text;
}

// Whether the first word of a "code C" answer is a failure other than the
// channel's "not a live handle" (6): what a device that went answers.
bool device_gone_answer(const std::string& answer) {
  if (answer.rfind("code ", 0) != 0) return false;
  const long code = std::stol(answer.substr(5));
  return code != 0 && code != 6;
}

class HostRoads : public yelt::test::MachineTest {
 protected:
  void SetUp() override { install_driver(); }

  // Starts machinehost with one looped-back M9v and waits until this
  // program sees its render interface.
  std::unique_ptr<probe_process> start_host(const std::string& spec = looped_m9v) {
    auto host = std::make_unique<probe_process>(MACHINEHOST,
                                                std::vector<std::string>{"--root", root().string(), "--attach", spec});
    for (std::string line = host->read_line(); !line.empty(); line = host->read_line())
      if (line.rfind("serving ", 0) == 0) {
        if (!eventually([] { return !user::ks_interface_paths(ks::category_render).empty(); })) return nullptr;
        return host;
      }
    return nullptr;
  }

  static std::string control(const std::vector<std::string>& words) {
    const std::vector<std::string> lines = machinehost_control(MACHINEHOST, root().string(), words);
    return lines.empty() ? std::string() : lines.front();
  }
};

// The figure after "key=" in a stats line; -1 when it is missing.
long long figure(const std::string& line, const std::string& key) {
  const auto at = line.find(" " + key + "=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size() + 2));
}

// While the M9v streams in real time: how punctually the host's bus runs
// its frames, beside what each kernel engine has on the bus.
TEST_F(HostRoads, StatsPutTheBusTimingBesideTheKernelsTransferFigures) {
  auto host = start_host();
  ASSERT_TRUE(host);
  std::vector<std::string> lines;
  ASSERT_TRUE(eventually([&] {
    lines = machinehost_control(MACHINEHOST, root().string(), {"stats"});
    return lines.size() == 3 && figure(lines[0], "frames") >= 500;
  })) << (lines.empty() ? "no answer" : lines[0]);
  ASSERT_EQ(lines[0].rfind("bus ", 0), 0u) << lines[0];
  const long long late = figure(lines[0], "late-frames");
  EXPECT_GE(late, 0) << lines[0];
  EXPECT_LE(late, figure(lines[0], "frames"));
  EXPECT_GE(figure(lines[0], "worst-lateness-us"), 0) << lines[0];
  const std::string thread = lines[0].substr(lines[0].find("frame-thread=") + 13);
  EXPECT_EQ(thread.substr(0, thread.find(' ')), yelt::test::may_use_real_time() ? "fifo-45" : "normal");
  EXPECT_GE(figure(lines[0], "standby-frames"), 0) << lines[0];
  for (const char* direction : {"out", "in"}) {
    const auto line = std::find_if(lines.begin() + 1, lines.end(), [&](const std::string& l) {
      return l.rfind(std::string("counters isochronous engine ") + direction + " endpoint ", 0) == 0;
    });
    ASSERT_NE(line, lines.end()) << direction;
    EXPECT_GE(figure(*line, "in-flight"), 1) << *line;
    EXPECT_LE(figure(*line, "in-flight"), 10) << *line;
    EXPECT_GT(figure(*line, "submitted"), 0) << *line;
    EXPECT_GE(figure(*line, "underruns"), 0) << *line;
    EXPECT_GE(figure(*line, "missed-frames"), 0) << *line;
  }
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// Beside the frame thread, a bare thread of its priority wakes every bus
// frame; a client asks for the wakes it made later than one frame inside
// its stream's time, and reads them back as the host wrote them.
TEST_F(HostRoads, TheFloorBesideTheFrameThreadAnswersItsLateWakesInAWindow) {
  auto host = start_host();
  ASSERT_TRUE(host);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string until = std::to_string(static_cast<long long>(now.tv_sec + 60) * 1000000000);
  const std::vector<std::string> lines = machinehost_control(MACHINEHOST, root().string(), {"floor", "0", until});
  ASSERT_FALSE(lines.empty());
  std::string processors;
  for (int p : platform::usb::frame_server_processors()) processors += (processors.empty() ? "" : ",") + std::to_string(p);
  EXPECT_EQ(lines[0], std::string(yelt::test::may_use_real_time() ? "floor fifo-45" : "floor fifo-0") +
                          " period-us=1000 unkept=0 processors=" + (processors.empty() ? "any" : processors));
  std::string answer;
  for (const std::string& line : lines) answer += line + "\n";
  int priority = -1;
  std::vector<sim::host::late_wake> wakes;
  ASSERT_TRUE(sim::host::parse_floor_text(answer, priority, wakes)) << answer;
  EXPECT_EQ(wakes.size() + 1, lines.size());
  for (const auto& w : wakes) EXPECT_GT(w.late_ns, sim::host::bus_floor::period_ns) << answer;
  EXPECT_TRUE(machinehost_control(MACHINEHOST, root().string(), {"floor", "0", "0"}).size() == 1)
      << "no wake is due at time 0";
  EXPECT_TRUE(machinehost_control(MACHINEHOST, root().string(), {"floor", "2", "1"}).empty()) << "refused";
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// The bus stands still only when both its servers' processors stood: a
// deadline counts when both floor threads woke late at it, by the lesser
// lateness.
TEST(BusFloor, ATimeIsLateOnlyWhenBothFloorThreadsWereLate) {
  using sim::host::late_wake;
  struct row {
    std::vector<late_wake> a, b, both;
  };
  const std::vector<row> rows = {
      {{}, {{5, 2}}, {}},
      {{{5, 2}}, {{5, 3}}, {{5, 2}}},
      {{{5, 4}, {6, 3}}, {{6, 9}, {7, 2}}, {{6, 3}}},
      {{{1, 2}, {3, 2}, {5, 2}}, {{2, 2}, {4, 2}, {5, 7}}, {{5, 2}}},
  };
  for (const row& r : rows) {
    const std::vector<late_wake> got = sim::host::late_in_both(r.a, r.b);
    ASSERT_EQ(got.size(), r.both.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].deadline_ns, r.both[i].deadline_ns);
      EXPECT_EQ(got[i].late_ns, r.both[i].late_ns);
    }
  }
}

TEST_F(HostRoads, AFootSwitchReachesTheChannelClientWhoseLedCommandReachesTheInterface) {
  auto host = start_host();
  ASSERT_TRUE(host);
  probe_process client(API_PROBE);
  ASSERT_EQ(client.ask("sysex-open"), "channel ok");

  const fs::path script = root() / "press.txt";
  std::ofstream(script) << "20 switch 0 down\n";
  ASSERT_EQ(control({"script", "1", script.string()}), "script 1 1 steps");

  sim::sysex_responder interface(sim::interface_options::for_model(sim::interface_model::m9v));
  EXPECT_EQ(client.ask("sysex-wait 8000"), "sysex" + hex_of(interface.foot_switch(0, true)))
      << "the callback ran and read the press";
  EXPECT_EQ(client.ask("sysex-recv"), "code 1104") << "one press, one message";

  EXPECT_NE(control({"state", "1"}).find("switch-leds=none"), std::string::npos) << "no LED set yet";
  const sim::sysex_message led = interface.maker_message(0x61, {0x00, 0x7F});
  EXPECT_EQ(client.ask("sysex-send" + hex_of(led)), "code 0");
  EXPECT_TRUE(eventually([] { return control({"state", "1"}).find("switch-leds=0:127") != std::string::npos; }))
      << control({"state", "1"});
  EXPECT_EQ(client.ask("sysex-close"), "closed");
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// The calibration's outcome chosen at attach: the P3.4e answers the second
// step with the failure; the first step is answered as always.
TEST_F(HostRoads, AP34eAttachedToFailItsCalibrationAnswersTheSecondStepWithTheFailure) {
  auto host = start_host("p34e,input=silence,param=disable_rukrnlap:1,calibration=failure");
  ASSERT_TRUE(host);
  probe_process client(API_PROBE);
  ASSERT_EQ(client.ask("sysex-open"), "channel ok");
  sim::sysex_responder interface(sim::interface_options::for_model(sim::interface_model::p34e));
  const struct {
    std::uint8_t sent, answered;
  } steps[] = {{0x68, 0}, {0x69, 0x6B}, {0x6A, 0x6D}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sent);
    ASSERT_EQ(client.ask("sysex-send" + hex_of(interface.maker_message(step.sent, {}))), "code 0");
    if (step.answered != 0) {
      EXPECT_EQ(client.ask("sysex-wait 8000"), "sysex" + hex_of(interface.maker_message(step.answered, {})));
    }
  }
  EXPECT_EQ(client.ask("sysex-wait 200"), "sysex none");
  EXPECT_EQ(client.ask("sysex-close"), "closed");
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(HostRoads, ADetachedDeviceAnswersItsOpenClientsWithDeviceGoneAndARemovalNotice) {
  auto host = start_host();
  ASSERT_TRUE(host);
  probe_process panel(API_PROBE);
  probe_process plugin(API_PROBE);
  ASSERT_EQ(panel.ask("watch"), "watching");
  ASSERT_EQ(panel.ask("device-open"), "code 0");
  ASSERT_EQ(panel.ask("device-info"), "code 0");
  ASSERT_EQ(plugin.ask("sysex-open"), "channel ok");
  ASSERT_EQ(plugin.ask("session"), "code 0");

  EXPECT_EQ(control({"detach", "1"}), "detached 1");
  EXPECT_EQ(panel.ask("notices 8000 2"), "notices 0 2") << "the removal of both render interfaces";
  EXPECT_TRUE(device_gone_answer(panel.ask("device-info")));
  const sim::sysex_message identity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_TRUE(device_gone_answer(plugin.ask("sysex-send" + hex_of(identity))));
  EXPECT_TRUE(device_gone_answer(plugin.ask("queue")));
  EXPECT_EQ(plugin.ask("sysex-close"), "closed");
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(HostRoads, StoppingTheHostEndsEveryClientsCallsWithErrors) {
  auto host = start_host();
  ASSERT_TRUE(host);
  probe_process panel(API_PROBE);
  probe_process streamer(API_PROBE);
  ASSERT_EQ(panel.ask("device-open"), "code 0");
  ASSERT_EQ(panel.ask("sysex-open"), "channel ok");
  ASSERT_EQ(streamer.ask("session"), "code 0");
  ASSERT_EQ(streamer.ask("queue"), "code 0");
  ASSERT_EQ(streamer.ask_words("direct 480")[1], "0");

  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
  // Each answer comes (an empty one would mean a call hung for 10 s).
  EXPECT_TRUE(device_gone_answer(panel.ask("device-info")));
  const sim::sysex_message identity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  EXPECT_TRUE(device_gone_answer(panel.ask("sysex-send" + hex_of(identity))));
  EXPECT_TRUE(device_gone_answer(streamer.ask("queue")));
  const auto direct = streamer.ask_words("direct 480");
  ASSERT_EQ(direct.size(), 3u);
  EXPECT_NE(direct[1], "0");
  EXPECT_EQ(panel.ask("sysex-close"), "closed");
  EXPECT_EQ(panel.ask("device-open").rfind("code ", 0), 0u);
  EXPECT_NE(panel.ask("device-open"), "code 0") << "no host: no device to open";
}

TEST_F(HostRoads, KsplayPlaysAndRecordsThroughTheHostAsAClientProgram) {
  auto host = start_host();
  ASSERT_TRUE(host);
  common::WavAudio tone;
  tone.sampleRate = 48000;
  tone.channels.assign(2, std::vector<double>(24000));
  for (std::size_t i = 0; i < 24000; ++i)
    tone.channels[0][i] = tone.channels[1][i] = 0.5 * std::sin(2 * 3.141592653589793 * 220 * i / 48000.0);
  std::string error;
  ASSERT_TRUE(common::writeWavFile((root() / "tone.wav").string(), tone, error)) << error;
  probe_process player(KSPLAY, {"--host", (root() / "tone.wav").string(), (root() / "back.wav").string()});
  std::string said;
  for (std::string line = player.read_line(); !line.empty(); line = player.read_line()) said += line + "\n";
  // A drop-out under a loaded sanitizer build shifts the recording, so the
  // sample-exact comparison is the demo's (release build); here the sound
  // must come back through the host and be compared.
  const int exit_code = player.signal_and_wait(0);
  EXPECT_TRUE(exit_code == 0 || exit_code == 1) << said;
  EXPECT_NE(said.find("served by machinehost); the sound came back after"), std::string::npos) << said;
  EXPECT_NE(said.find("MATCH"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(root() / "back.wav"));
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

// The host in this process, so that what the driver holds can be counted.
class KilledDriverClient : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    install_driver();
    std::string error;
    host_ = sim::host::machine_host::start(root(), error);
    ASSERT_TRUE(host_) << error;
    auto spec = sim::host::parse_attach_spec(looped_m9v, error);
    ASSERT_TRUE(spec) << error;
    ASSERT_EQ(host_->attach(*spec).first, 0u);
  }
  void TearDown() override { host_.reset(); }

  std::unique_ptr<sim::host::machine_host> host_;
};

TEST_F(KilledDriverClient, LeavesNoSessionQueueBlockOrMappingBehind) {
  probe_process survivor(API_PROBE);
  ASSERT_TRUE(eventually([&] { return survivor.ask("session") == "code 0"; })) << "the device started";
  ASSERT_TRUE(eventually([&] { return host_->server().connection_count() == 1; }));
  // What the machine holds with the device started and one session open.
  const std::int64_t pool_before = platform::kernel::pool_outstanding();
  const std::size_t views_before = yelt::test::kernel_views_in_this_process();

  probe_process doomed(API_PROBE);
  ASSERT_EQ(doomed.ask("session"), "code 0");
  ASSERT_EQ(doomed.ask("queue"), "code 0");
  const auto direct = doomed.ask_words("direct 480");
  ASSERT_EQ(direct.size(), 3u);
  ASSERT_EQ(direct[1], "0");
  EXPECT_NE(direct[2], "page=0");
  EXPECT_GT(platform::kernel::pool_outstanding(), pool_before);
  EXPECT_GT(yelt::test::kernel_views_in_this_process(), views_before) << "the page and the buffers";

  doomed.kill();
  EXPECT_TRUE(eventually([&] { return host_->server().connection_count() == 1; }));
  EXPECT_TRUE(eventually([&] { return platform::kernel::pool_outstanding() == pool_before; }))
      << platform::kernel::pool_outstanding() - pool_before << " blocks of the dead client's session, queue and block";
  EXPECT_TRUE(eventually([&] { return yelt::test::kernel_views_in_this_process() == views_before; }));

  // The survivor goes on, and the engine takes a new direct-stream client.
  EXPECT_EQ(survivor.ask("queue"), "code 0");
  EXPECT_EQ(survivor.ask_words("direct 480")[1], "0");
}

}  // namespace
