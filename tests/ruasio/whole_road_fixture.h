#pragma once
// The whole road in stepped time: a guitar phrase played into a simulated
// P3.4e ("disable_rukrnlap" 1, 48000 Hz) reaches the installed plug-in in
// the test ASIO host through the kernel driver and the ASIO driver, and the
// interface's controls reach the plug-in through its device link (factory
// program 3, "Octave switch": SWITCH 1 turns Octave on). The fixture
// installs the whole package, plugs the interface, opens the plug-in once
// its link identified the interface, and streams a phrase with controls at
// the bus frames where its notes enter the interface.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_signals.h"
#include "platform/core/clock.h"
#include "sim/audio_source.h"
#include "tests/ruasio/loopback_fixture.h"
#include "tests/support/installed_package.h"
#include "tools/asiohost/hosted_plugin.h"

namespace ruasio_test {

constexpr double kRate = 48000.0;
constexpr std::int32_t kOctaveSwitchProgram = 3;
// Host parameters the plug-in reflects the controls to.
constexpr std::int32_t kM9vPedalParameter = 1, kSwitch1Parameter = 2, kPedalParameter = 8;
const std::vector<double> kNotes = {82.41, 110.0, 146.83};  // E2, A2, D3
constexpr std::size_t kNoteFrames = 19200;                // 0.4 s, a whole number of bus frames
constexpr std::size_t kFramesPerBusFrame = 48;
// The phrase starts this far into the stream.
constexpr std::int64_t kPhraseAfterMs = 100;
const std::vector<std::uint8_t> kLed1On = {0xF0, 0x7D, 0x7F, 0x49, 0x61, 0x00, 0x7F, 0xF7};

// Plucked notes at the interface's input, each kNoteFrames long; then
// silence (the source loops its file).
inline sim::wav_data phrase_of(const std::vector<double>& notes) {
  const std::vector<double> phrase = common::pluckedPhrase(notes, kRate, static_cast<double>(kNoteFrames) / kRate);
  sim::wav_data data;
  data.channels = 2;
  data.rate = static_cast<std::uint32_t>(kRate);
  for (double v : phrase) {
    const auto sample = static_cast<std::int32_t>(std::lround(v * 8388607.0)) * 256;
    data.samples.push_back(sample);
    data.samples.push_back(sample);
  }
  data.samples.resize(data.samples.size() + 20 * kNoteFrames * 2, 0);
  return data;
}

// A control on the interface when the phrase's note `note` enters it.
struct control_at_note {
  std::size_t note;
  sim::script_action action;
};

inline sim::script_action switch1_down() { return {sim::script_action_kind::foot_switch, 0, 1, {}, 0}; }
inline sim::script_action pedal_at(std::uint32_t position) { return {sim::script_action_kind::pedal, 0, position, {}, 0}; }

class WholeRoad : public AsioLoopback {
 protected:
  void SetUp() override {
    AsioLoopback::SetUp();
    std::string said;
    ASSERT_TRUE(yelt::test::install_whole_package(machine_.root(), said)) << said;
    preset_parameter("def_sr", static_cast<std::uint32_t>(kRate));
    plug_started(sim::interface_options::for_model(model));
    run_ms(150);
  }
  void TearDown() override {
    {
      platform::process_scope scope(host);
      plugin.reset();
    }
    AsioLoopback::TearDown();
  }

  // The installed plug-in on program 3 in the host's process, once its
  // device link has identified the P3.4e (the status request follows).
  std::unique_ptr<asiohost::hosted_plugin> open_plugin() {
    std::unique_ptr<asiohost::hosted_plugin> opened;
    std::string error;
    {
      platform::process_scope scope(host);
      opened = asiohost::hosted_plugin::open(yelt::test::installed_plugin(machine_.root()).string(),
                                             kOctaveSwitchProgram, said, error);
    }
    EXPECT_TRUE(opened) << error;
    // Sent with the model byte of the identity reply.
    const std::vector<std::uint8_t> status_request = {0xF0, 0x7D, 0x7F, interface->options().model_byte(), 0x7B, 0xF7};
    // The link's thread runs in real time beside the stepped bus: a loaded
    // machine can take longer than 5 stepped seconds to let it answer.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int ms = 0; !received(status_request) && (ms < 5000 || std::chrono::steady_clock::now() < give_up); ++ms)
      run_ms(1);
    EXPECT_TRUE(received(status_request)) << "the plug-in's link did not identify the interface";
    return opened;
  }

  std::size_t received(const std::vector<std::uint8_t>& message) const {
    std::size_t times = 0;
    for (const auto& m : interface->received_sysex()) times += m == message;
    return times;
  }

  // The host's stream with the plug-in: the notes start kPhraseAfterMs
  // into it, each control at the bus frame where its note enters the
  // interface, and the stream ends 100 ms after the phrase.
  asiohost::stream_figures stream_phrase(const std::vector<double>& notes, const std::vector<control_at_note>& controls) {
    at_step = [this, notes, controls] {
      // Frames exact: the MIDI workers settled, and once a control has left
      // the interface, its road through the API library's thread and the
      // plug-in's link runs to the end (the host told) before time moves.
      settle_workers();
      std::size_t sent = 0;
      for (std::int64_t frame : control_bus_frames) sent += bus->current_frame() > frame;
      if (sent > applied && interface->queued_midi_bytes() == 0) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (plugin->automation().size() < sent && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        applied = sent;
      }
      if (phrase_bus_frame >= 0 || streamed_for() < kPhraseAfterMs * platform::ticks_per_second / 1000) return;
      interface->set_input_source(std::make_unique<sim::wav_source>(phrase_of(notes)));
      phrase_bus_frame = bus->current_frame();
      std::vector<sim::script_step> steps;
      for (const control_at_note& c : controls) {
        // Counted from the frame after the script is given, as the phrase.
        const auto at_ms = static_cast<std::uint32_t>(c.note * kNoteFrames / kFramesPerBusFrame);
        steps.push_back({at_ms == 0 ? 0 : at_ms - 1, c.action});
        control_bus_frames.push_back(phrase_bus_frame + (at_ms == 0 ? 1 : at_ms));
      }
      interface->run_script(steps);
    };
    asiohost::stream_options options;
    options.rate = kRate;
    options.seconds = (kPhraseAfterMs + 100) / 1000.0 + static_cast<double>(notes.size() * kNoteFrames) / kRate;
    options.signal = asiohost::signal_kind::pass_through;
    options.processor = plugin.get();
    options.record = true;
    return stream(options);
  }

  // A fresh instance of the plug-in run offline over `input` in blocks of
  // `size`, as the stream ran it: what the road sounds like without the
  // press. The first instance's settings go first, so it starts as that one did.
  std::vector<std::int32_t> unpressed(const std::vector<std::int32_t>& input, std::int32_t size) {
    {
      platform::process_scope scope(host);
      plugin.reset();
    }
    std::filesystem::remove_all(machine_.home() / "Documents");
    std::unique_ptr<asiohost::hosted_plugin> fresh = open_plugin();
    if (!fresh) return {};
    fresh->prepare(kRate, size);
    std::vector<std::int32_t> in[2], out[2];
    for (auto& c : in) c.resize(static_cast<std::size_t>(size));
    for (auto& c : out) c.resize(static_cast<std::size_t>(size));
    const std::vector<std::int32_t*> ins = {in[0].data(), in[1].data()}, outs = {out[0].data(), out[1].data()};
    std::vector<std::int32_t> result;
    const std::size_t frames = input.size() / 2;
    for (std::size_t start = 0; start + static_cast<std::size_t>(size) <= frames; start += static_cast<std::size_t>(size)) {
      for (std::int32_t i = 0; i < size; ++i)
        for (std::size_t c = 0; c < 2; ++c) in[c][static_cast<std::size_t>(i)] = input[(start + static_cast<std::size_t>(i)) * 2 + c];
      {
        platform::process_scope scope(host);
        fresh->process(ins, outs, size);
      }
      for (std::int32_t i = 0; i < size; ++i)
        for (std::size_t c = 0; c < 2; ++c) result.push_back(out[c][static_cast<std::size_t>(i)]);
    }
    platform::process_scope scope(host);
    fresh.reset();
    return result;
  }

  sim::interface_model model = sim::interface_model::p34e;
  std::unique_ptr<asiohost::hosted_plugin> plugin;
  std::ostringstream said;
  std::int64_t phrase_bus_frame = -1;
  std::vector<std::int64_t> control_bus_frames;  // as given to the interface
  std::size_t applied = 0;                       // controls the plug-in has taken
};

}  // namespace ruasio_test
