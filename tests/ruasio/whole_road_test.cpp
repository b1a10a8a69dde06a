// The whole road in stepped time: a guitar phrase played into a simulated
// P3.4e ("disable_rukrnlap" 1, 48000 Hz) reaches the installed plug-in in
// the test ASIO host through the kernel driver and the ASIO driver, and the
// P3.4e's SWITCH 1, pressed at a known bus frame, switches Octave on through
// the plug-in's device link (factory program 3, "Octave switch"). Frames are
// exact: the block where the octave is first heard is found against a
// fresh instance of the plug-in run on the same input without the press.
// And the P3.4e's pedal, which the program gives Octave's "1oct Lvl", sets
// the octave's level as it moves.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "platform/core/machine_root.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/ruasio/whole_road_fixture.h"

namespace ruasio_test {
namespace {

// One channel of interleaved stereo as doubles.
std::vector<double> channel(const std::vector<std::int32_t>& interleaved, std::size_t c) {
  std::vector<double> out;
  for (std::size_t i = c; i < interleaved.size(); i += 2) out.push_back(interleaved[i] / 2147483648.0);
  return out;
}

// The bus frame whose output packet carried `frame` of the host's output
// stream to the interface, -1 when it never came.
std::int64_t bus_frame_of(const std::vector<std::int32_t>& sent, std::size_t frame,
                          const std::vector<std::int32_t>& captured, const std::vector<std::uint32_t>& packet_bytes,
                          const std::vector<std::uint32_t>& packet_frames) {
  constexpr std::size_t kRun = 32;  // frames compared
  constexpr std::uint32_t kWire = 0xFFFFFF00u;
  if ((frame + kRun) * 2 > sent.size()) return -1;
  for (std::size_t at = 0; at + kRun * 2 <= captured.size(); at += 2) {
    bool same = true;
    for (std::size_t i = 0; i < kRun * 2 && same; ++i)
      same = (static_cast<std::uint32_t>(sent[frame * 2 + i]) & kWire) == static_cast<std::uint32_t>(captured[at + i]);
    if (!same) continue;
    std::size_t samples = 0;  // before each packet
    for (std::size_t p = 0; p < packet_bytes.size(); ++p) {
      samples += packet_bytes[p] / 3;
      if (samples > at) return packet_frames[p];
    }
    return -1;
  }
  return -1;
}

// The frame where the phrase starts in a recording of the inputs.
std::size_t phrase_start(const std::vector<std::int32_t>& received) {
  for (std::size_t i = 0; i < received.size(); ++i)
    if (received[i] != 0) return i / 2 - 1;  // a pluck starts at zero
  return received.size();
}

// The sub-octave of note `n` of the phrase in the sent audio, in dB re the
// note's fundamental as the host received it; the first 0.1 s and the last
// 0.05 s of the note left out.
double octave_level(const std::vector<double>& sent, const std::vector<double>& received, std::size_t start,
                    const std::vector<double>& notes, std::size_t n) {
  const std::size_t from = start + n * kNoteFrames + 4800;
  const std::size_t to = start + (n + 1) * kNoteFrames - 2400;
  const double f = notes[n];
  const double fundamental = common::bandLevelDb(received, kRate, f, from, to);
  return common::readBand(sent, kRate, f / 2, f / 4, fundamental, from, to).levelDb;
}

TEST_F(WholeRoad, SwitchOneTurnsTheOctaveOnAtTheBlockAfterThePressAndLightsItsLed) {
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  plugin = open_plugin();
  ASSERT_TRUE(plugin);
  const std::size_t leds_before = received(kLed1On);
  // The phrase twice; SWITCH 1 goes down as the second round enters.
  std::vector<double> notes = kNotes;
  notes.insert(notes.end(), kNotes.begin(), kNotes.end());
  const asiohost::stream_figures f = stream_phrase(notes, {{kNotes.size(), switch1_down()}});
  asiohost::print_figures(f, std::cout);
  std::cout << said.str();
  ASSERT_EQ(f.created, ASE_OK);
  ASSERT_EQ(control_bus_frames.size(), 1u);
  const std::int64_t press_bus_frame = control_bus_frames[0];
  EXPECT_EQ(f.reset_requests, 0);
  EXPECT_EQ(f.late_halves + f.repeated_halves, 0u);

  // The host heard of SWITCH 1 once, and the interface's LED went on.
  const auto automation = plugin->automation();
  ASSERT_EQ(automation.size(), 1u) << said.str();
  EXPECT_EQ(automation[0].index, kSwitch1Parameter);
  EXPECT_EQ(automation[0].value, 1.0f);
  EXPECT_EQ(received(kLed1On), leds_before + 1);

  // The octave: off through the first round, on through the second.
  const std::vector<double> sent = channel(f.sent, 0), received = channel(f.received, 0);
  const std::size_t start = phrase_start(f.received);
  ASSERT_LT(start + notes.size() * kNoteFrames, sent.size());
  for (std::size_t n = 0; n < kNotes.size(); ++n) {
    const double before = octave_level(sent, received, start, notes, n), after = octave_level(sent, received, start, notes, n + kNotes.size());
    std::cout << kNotes[n] << " Hz: f/2 at " << before << " dB before the press, " << after << " dB after\n";
    EXPECT_LE(before, -40.0) << kNotes[n] << " Hz before the press";
    EXPECT_GE(after, -20.0) << kNotes[n] << " Hz after the press";
  }

  // The first block that differs from the unpressed road is the one the
  // plug-in processed next after it heard of the press.
  const std::vector<std::int32_t> reference = unpressed(f.received, f.size);
  ASSERT_FALSE(reference.empty());
  std::size_t first = reference.size();
  for (std::size_t i = 0; i < std::min(reference.size(), f.sent.size()); ++i)
    if (std::abs(static_cast<double>(reference[i]) - f.sent[i]) > 2147483648.0 * 1e-4) {
      first = i / 2;
      break;
    }
  ASSERT_LT(first, f.sent.size() / 2) << "the press changed nothing";
  const auto block = static_cast<std::size_t>(f.size);
  EXPECT_EQ(first / block, automation[0].frame / block) << "first changed frame " << first;

  // Against the bus: SWITCH 1 went down at press_bus_frame; the octave's
  // first block reached the interface the reported output latency later,
  // within one buffer.
  const std::int64_t heard = bus_frame_of(f.sent, first, interface->captured_output(), output_packets(), output_frames());
  ASSERT_GE(heard, 0) << "the changed block never reached the interface";
  const std::int64_t late = (heard - press_bus_frame) * static_cast<std::int64_t>(kFramesPerBusFrame) - f.output_latency;
  std::cout << "SWITCH 1 down at bus frame " << press_bus_frame << ", the octave first heard at the interface at bus frame "
            << heard << " (stream frame " << first << "): " << late << " frames after the press and the output latency\n";
  EXPECT_GE(late, -f.size);
  EXPECT_LE(late, f.size);
}

TEST_F(WholeRoad, ThePedalSetsTheOctavesLevelAsItMoves) {
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  plugin = open_plugin();
  ASSERT_TRUE(plugin);
  // An A2 plucked anew at each pedal position; SWITCH 1 turns Octave on first.
  const std::vector<std::uint32_t> positions = {127, 0, 32, 64, 96, 127};
  const std::vector<double> notes(positions.size(), 110.0);
  std::vector<control_at_note> controls = {{0, switch1_down()}};
  for (std::size_t n = 0; n < positions.size(); ++n) controls.push_back({n, pedal_at(positions[n])});
  const asiohost::stream_figures f = stream_phrase(notes, controls);
  std::cout << said.str();
  ASSERT_EQ(f.created, ASE_OK);
  EXPECT_EQ(f.late_halves + f.repeated_halves, 0u);

  // The host heard the switch and every position of the pedal.
  const auto automation = plugin->automation();
  ASSERT_EQ(automation.size(), controls.size()) << said.str();
  for (std::size_t n = 0; n < positions.size(); ++n) {
    EXPECT_EQ(automation[n + 1].index, kPedalParameter);
    EXPECT_FLOAT_EQ(automation[n + 1].value, positions[n] / 127.0f);
  }

  // The octave follows the pedal: silent at 0, rising with it, back at 127.
  const std::vector<double> sent = channel(f.sent, 0), received = channel(f.received, 0);
  const std::size_t start = phrase_start(f.received);
  ASSERT_LT(start + notes.size() * kNoteFrames, sent.size());
  std::vector<double> levels;
  for (std::size_t n = 0; n < notes.size(); ++n) {
    levels.push_back(octave_level(sent, received, start, notes, n));
    std::cout << "pedal " << positions[n] << ": f/2 at " << levels[n] << " dB re the note\n";
  }
  EXPECT_GE(levels[0], -20.0) << "at 127 the octave sounds";
  EXPECT_LE(levels[1], levels[0] - 40.0) << "at 0 it is gone";
  for (std::size_t n = 2; n < levels.size(); ++n) EXPECT_GT(levels[n], levels[n - 1]) << "pedal " << positions[n];
  EXPECT_NEAR(levels.back(), levels[0], 1.0) << "127 again";
}

class WholeRoadOnM9v : public WholeRoad {
 protected:
  WholeRoadOnM9v() { model = sim::interface_model::m9v; }
};

// The M9v on the same road: identified by its reply (model byte 'H'),
// three pedal messages in one bus frame, which the link reads newest first,
// reach the plug-in in the order the interface sent them, and the channel
// answers the M9v's release and the driver's version.
TEST_F(WholeRoadOnM9v, ThreeMessagesInOneFrameReachThePluginOldestFirst) {
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  plugin = open_plugin();
  ASSERT_TRUE(plugin);
  const std::vector<std::uint32_t> positions = {10, 20, 30};
  std::vector<control_at_note> controls;
  for (std::uint32_t position : positions) controls.push_back({1, pedal_at(position)});
  const asiohost::stream_figures f = stream_phrase({110.0, 110.0}, controls);
  std::cout << said.str();
  ASSERT_EQ(f.created, ASE_OK);
  const auto automation = plugin->automation();
  ASSERT_EQ(automation.size(), positions.size()) << said.str();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(automation[i].index, kM9vPedalParameter);
    EXPECT_FLOAT_EQ(automation[i].value, positions[i] / 127.0f) << "message " << i;
  }

  // What the link reads through the channel for its driver and firmware
  // texts, asked of the M9v through the installed library the plug-in
  // loaded, beside the link's own channel.
  platform::process_scope scope(host);
  void* library = dlopen((platform::system_folder() / "ylm9p3ap.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the plug-in did not load the installed device API library";
  const auto create = reinterpret_cast<decltype(&ZOVOZUZ_create)>(dlsym(library, "ZOVOZUZ_create"));
  const auto destroy = reinterpret_cast<decltype(&ZOVOZUZ_destroy)>(dlsym(library, "ZOVOZUZ_destroy"));
  const auto get_info = reinterpret_cast<decltype(&ZOVOZUZ_get_info)>(dlsym(library, "ZOVOZUZ_get_info"));
  ASSERT_TRUE(create && destroy && get_info);
  vsapi_session* channel = create(nullptr, 0);
  ASSERT_NE(channel, nullptr);
  std::uint16_t release = 0;
  EXPECT_EQ(get_info(channel, zovozuz_info_device_release, &release), 0);
  EXPECT_EQ(release, interface->options().release);
  char driver_version[64] = {};
  EXPECT_EQ(get_info(channel, zovozuz_info_framework_version, driver_version), 0);
  EXPECT_NE(std::string(driver_version, strnlen(driver_version, sizeof driver_version)), "");
  destroy(channel);
  dlclose(library);
}

}  // namespace
}  // namespace ruasio_test
