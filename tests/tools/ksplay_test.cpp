// ksplay as the main job runs it: its MIDI mode in its own machine and as a
// client of a machine host, the identification through the host, and the
// readers of the host's answers and of music-format frames it relies on.
// Real time, real processes.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "platform/user/ks_client.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/probe_process.h"
#include "tools/ksplay/host_interface.h"
#include "tools/ksplay/music_frames.h"

namespace {

using yelt::test::probe_process;
namespace fs = std::filesystem;

fs::path root() { return std::getenv(platform::machine_root_variable); }

// A sanitizer build of a program that runs a machine of its own, six at
// once on a loaded machine, may work longer than a line's wait in silence.
constexpr int program_seconds = 180;

// Everything the program says until it ends; its exit code.
int run_to_end(probe_process& program, std::string& said) {
  said += program.read_to_end(program_seconds);
  return program.signal_and_wait(0);
}

TEST(KsplayAnswers, StateAnswersGiveTheMonitorAndTheFirstSwitchLed) {
  struct state_case {
    const char* answer;
    bool read;
    int mode, routing, level, led;
  };
  const state_case cases[] = {
      {"state 1 identified=1 switch-leds=none clip-leds=-1/-1 sysex=3 monitor=0/0/0", true, 0, 0, 0, -1},
      {"state 2 identified=0 switch-leds=0:127 clip-leds=-1/-1 sysex=1 monitor=3/1/100", true, 3, 1, 100, 127},
      {"state 1 identified=0 switch-leds=2:5/0:64 clip-leds=0/0 sysex=2 monitor=1/0/7", true, 1, 0, 7, 64},
      {"state 1 identified=0 switch-leds=1:127 clip-leds=0/0 sysex=2 monitor=1/0/7", true, 1, 0, 7, -1},
      {"state 1 identified=0 switch-leds=none clip-leds=0/0 sysex=2", false, 0, 0, 0, 0},
      {"state 1 identified=0 switch-leds=none clip-leds=0/0 sysex=2 monitor=1/2", false, 0, 0, 0, 0},
      {"state 1 identified=0 switch-leds=0:x clip-leds=0/0 sysex=2 monitor=1/2/3", false, 0, 0, 0, 0},
      {"state 1 identified=0 clip-leds=0/0 sysex=2 monitor=1/2/3", false, 0, 0, 0, 0},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto report = ksplay::parse_state_answer(c.answer);
    ASSERT_EQ(report.has_value(), c.read);
    if (!report) continue;
    EXPECT_EQ(report->monitor_mode_index, c.mode);
    EXPECT_EQ(report->monitor_routing, c.routing);
    EXPECT_EQ(report->monitor_level, c.level);
    EXPECT_EQ(report->first_switch_led, c.led);
  }
}

TEST(KsplayAnswers, PacketsAnswersGiveTheirBytes) {
  EXPECT_EQ(ksplay::parse_packets_answer("packets 1"), std::vector<std::uint8_t>{});
  EXPECT_EQ(ksplay::parse_packets_answer("packets 2 09 90 3C 64 0c c0 05 00"),
            (std::vector<std::uint8_t>{0x09, 0x90, 0x3C, 0x64, 0x0C, 0xC0, 0x05, 0x00}));
  for (const char* refused : {"state 1", "packets", "packets 1 9", "packets 1 090", "packets 1 GG", "packets 1 0x"})
    EXPECT_FALSE(ksplay::parse_packets_answer(refused)) << refused;
}

TEST(KsplayMusicFrames, EventsGoOutAndComeBackWithTheirPadding) {
  const std::vector<ksplay::midi_bytes> events = {{0xC0, 0x05}, {0x90, 0x3C, 0x64}, {0xF0, 0x7D, 0x7F, 0x48, 0xF7}};
  const ksplay::midi_bytes frame = ksplay::music_frame(events);
  ASSERT_EQ(frame.size(), 12u + 12u + 16u);
  EXPECT_EQ(frame[4], 2);  // the first event's count
  EXPECT_EQ(frame[10], 0) << "padded with zeros";
  std::vector<ksplay::timed_event> read;
  ASSERT_TRUE(ksplay::read_music_frame(frame, read));
  ASSERT_EQ(read.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(read[i].bytes, events[i]);

  // A count beyond the frame keeps the events before it.
  ksplay::midi_bytes cut = frame;
  const std::uint32_t claimed = 0xFFFFFFF0u;
  std::memcpy(cut.data() + 12 + 4, &claimed, 4);
  read.clear();
  EXPECT_FALSE(ksplay::read_music_frame(cut, read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].bytes, events[0]);
}

class KsplayProgram : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    const fs::path drivers = root() / platform::system_folder_name / "drivers";
    fs::create_directories(drivers);
    fs::copy_file(DRIVER_MODULE, drivers / "ylm9p3au.so", fs::copy_options::overwrite_existing);
  }

  // Starts machinehost with one interface and waits until this program sees
  // its MIDI output.
  std::unique_ptr<probe_process> start_host(const std::string& spec) {
    auto host = std::make_unique<probe_process>(MACHINEHOST,
                                                std::vector<std::string>{"--root", root().string(), "--attach", spec});
    std::string line = host->read_line();
    while (!line.empty() && line.rfind("serving ", 0) != 0) line = host->read_line();
    if (line.empty()) return nullptr;
    // machinehost serves once the interface has started; its filters follow.
    if (!yelt::test::eventually([] { return !user::ks_filter_path("MIDIOUT01").empty(); })) return nullptr;
    return host;
  }
};

TEST_F(KsplayProgram, MidiModeInItsOwnMachine) {
  probe_process ksplay(KSPLAY, {"--midi", DRIVER_MODULE});
  std::string said;
  EXPECT_EQ(run_to_end(ksplay, said), 0) << said;
  EXPECT_NE(said.find("MIDI MATCH"), std::string::npos) << said;
  EXPECT_NE(said.find("the LED of foot switch 0 is at 127"), std::string::npos) << said;
}

// The wave mode in its own machine: a short tone played through the
// looped-back M9v, recorded and written back. The road runs in real time:
// a drop-out under a loaded sanitizer build may cut the recording anywhere,
// its start included (the sample-exact verdict is then a mismatch), but what
// came back first is a stretch of the tone in the 24 bits the wire carries.
TEST_F(KsplayProgram, WaveModeInItsOwnMachine) {
  common::WavAudio tone;
  tone.sampleRate = 48000;
  tone.channels.assign(2, common::pluckedTone(220, 48000, 0.2));
  std::string error;
  const std::string in = (root() / "tone.wav").string(), out = (root() / "back.wav").string();
  ASSERT_TRUE(common::writeWavFile(in, tone, error)) << error;
  probe_process ksplay(KSPLAY, {DRIVER_MODULE, in, out});
  std::string said;
  const int exit_code = run_to_end(ksplay, said);
  EXPECT_TRUE(exit_code == 0 || exit_code == 1) << said;
  EXPECT_NE(said.find("ksplay: played 0.20 s at 48000 Hz through WAVEOUT01 and recorded WAVEIN01 (looped-back M9v); "
                      "the sound came back after"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(exit_code == 0 ? "ksplay: MATCH: all 19200 samples" : "ksplay: MISMATCH: "), std::string::npos)
      << said;

  common::WavAudio back;
  ASSERT_TRUE(common::readWavFile(out, back, error)) << error;
  EXPECT_EQ(back.sampleRate, 48000u);
  ASSERT_EQ(back.channels.size(), 2u);
  ASSERT_EQ(back.frameCount(), tone.frameCount());
  // The first millisecond (one bus frame) from where the sound begins is
  // the tone from where it begins, or from a later place when a drop-out
  // lost the tone's start: found at exactly one place, since the decaying
  // tone never repeats itself.
  std::size_t start = 0;
  while (start < tone.frameCount() && tone.channels[0][start] == 0) ++start;
  constexpr std::size_t kStretch = 48;
  ASSERT_LT(start + kStretch, tone.frameCount());
  const auto tone_at = [&](std::size_t from) {
    for (std::size_t f = 0; f < kStretch; ++f)
      for (std::size_t ch = 0; ch < 2; ++ch)
        if (std::abs(back.channels[ch][start + f] - tone.channels[ch][from + f]) > 1.0 / (1 << 22)) return false;
    return true;
  };
  std::vector<std::size_t> places;
  for (std::size_t from = start; from + kStretch <= tone.frameCount(); ++from)
    if (tone_at(from)) places.push_back(from);
  EXPECT_EQ(places.size(), 1u) << "the tone's stretch came back in its 24 bits";
}

TEST_F(KsplayProgram, MidiModeAsAClientOfTheHost) {
  auto host = start_host("m9v,input=loopback,param=disable_rukrnlap:1");
  ASSERT_TRUE(host);
  probe_process ksplay(KSPLAY, {"--host", "--midi"});
  std::string said;
  EXPECT_EQ(run_to_end(ksplay, said), 0) << said;
  EXPECT_NE(said.find("MIDI MATCH"), std::string::npos) << said;
  EXPECT_NE(said.find("served by machinehost"), std::string::npos) << said;
  EXPECT_NE(said.find("the notification queue received: F0 7D 7F 48 20 7F F7\n"), std::string::npos) << said;
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(KsplayProgram, TheInDriverClientIdentifiesTheInterfaceServedByTheHost) {
  auto host = start_host("m9v,input=loopback,param=disable_rukrnlap:0,param=def_sr:48000");
  ASSERT_TRUE(host);
  common::WavAudio tone;
  tone.sampleRate = 48000;
  tone.channels.assign(2, common::pluckedTone(220, 48000, 0.2));
  std::string error;
  ASSERT_TRUE(common::writeWavFile((root() / "tone.wav").string(), tone, error)) << error;
  probe_process ksplay(KSPLAY, {"--host", "--client", (root() / "tone.wav").string(), (root() / "back.wav").string()});
  std::string said;
  // A drop-out under a loaded sanitizer build shifts the recording, so the
  // sample-exact comparison is the demo's; here the loop must run.
  const int exit_code = run_to_end(ksplay, said);
  EXPECT_TRUE(exit_code == 0 || exit_code == 1) << said;
  for (const char* step : {"identity request: F0 7E 7F 06 01 F7", "identified (0x79): F0 7D 7F 48 79 F7",
                           "status request (0x7B): F0 7D 7F 48 7B F7",
                           "status report: monitor mode index 0, routing 0, level 0",
                           "served by machinehost); the sound came back after"})
    EXPECT_NE(said.find(step), std::string::npos) << step << "\n" << said;
  EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
}

TEST_F(KsplayProgram, AWrongCommandLineAnswers2) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--midi", "--client", DRIVER_MODULE}, {"--host", "--midi", "extra"},
        {"--midi"}, {"--host", "--host", "--midi"}, {"--loud", "--midi", DRIVER_MODULE}}) {
    probe_process ksplay(KSPLAY, args);
    std::string said;
    EXPECT_EQ(run_to_end(ksplay, said), 2) << args.front() << " " << args.back();
  }
}

}  // namespace
