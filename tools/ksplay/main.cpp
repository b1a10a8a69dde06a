// ksplay [--client] DRIVER.so IN.wav OUT.wav: hosts the simulated machine
// in this process in real time (a looped-back M9v, the rate of IN.wav as
// "def_sr"), loads the driver's module from DRIVER.so, plays IN.wav through
// WAVEOUT01 and records WAVEIN01 with user::ks_client, writes the recording
// from the moment the sound came back to OUT.wav and says whether it
// matches what was played, sample for sample in the 24 bits the interface
// carries. Mono input is played on both channels.
// Without --client the run sets "disable_rukrnlap" 1, so the in-driver
// client leaves the input alone. With it the client runs: ksplay first
// prints the identification the interface saw (identity request, 0x79,
// 0x7B) and plays once the interface has reported stereo monitoring at
// level 0, under which the loop still carries every bit played.
// Exit status: 0 when it matches, 1 when it does not or the run failed, 2
// for a wrong command line or a machine that is not set up.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "platform/core/clock.h"
#include "platform/core/machine_root.h"
#include "tools/ksplay/loop_session.h"
#include "tools/ksplay/loopback_machine.h"

namespace {

constexpr std::uint32_t wire_mask = 0xFFFFFF00u;  // the 24 bits on the wire

int usage() {
  std::fprintf(stderr,
               "usage: ksplay [--client] DRIVER.so IN.wav OUT.wav   (IN.wav at 44100 or 48000 Hz, 1 or 2 channels)\n");
  return 2;
}

std::int32_t to_sample(double value) {
  const double scaled = std::round(std::clamp(value, -1.0, 1.0) * 2147483648.0);
  return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// Interleaved stereo, a mono input on both channels.
std::vector<std::int32_t> interleave(const common::WavAudio& audio) {
  std::vector<std::int32_t> samples(audio.frameCount() * 2);
  for (std::size_t f = 0; f < audio.frameCount(); ++f)
    for (std::size_t ch = 0; ch < 2; ++ch)
      samples[f * 2 + ch] = to_sample(audio.channels[std::min(ch, audio.channels.size() - 1)][f]);
  return samples;
}

std::size_t first_sound(const std::vector<std::int32_t>& samples) {
  return static_cast<std::size_t>(
      std::find_if(samples.begin(), samples.end(), [](std::int32_t s) { return (s & wire_mask) != 0; }) -
      samples.begin());
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
    text += byte;
  }
  return text;
}

// What the identification brings, in the order the client sends it.
constexpr std::size_t identification_messages = 3;
const char* const identification_names[identification_messages] = {"identity request", "identified (0x79)",
                                                                   "status request (0x7B)"};

// Lets the client identify the interface and take its status report;
// prints what the interface received. An empty answer, or what failed.
std::string identify(ksplay::loopback_machine& machine) {
  // Two 96000-frame waits, at 44100 Hz about 4.4 s.
  const auto received = machine.wait_for_sysex(identification_messages, 8000);
  for (std::size_t i = 0; i < received.size() && i < identification_messages; ++i)
    std::printf("ksplay: the interface received the %s: %s\n", identification_names[i], hex(received[i]).c_str());
  if (received.size() < identification_messages) return "the in-driver client did not identify the interface";
  // The interface answers the status request at once; its report takes
  // effect before the next transfers.
  platform::the_clock().sleep_ms(100);
  const sim::device_controls controls = machine.controls();
  std::printf("ksplay: the interface answered with its status report: monitor mode index %u, routing %u, level %u\n",
              controls.monitor_mode_index, controls.monitor_routing, controls.monitor_level);
  if (controls.monitor_mode_index != 0 || controls.monitor_routing != 0 || controls.monitor_level != 0)
    return "the interface's monitor controls are not stereo at level 0";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_client = argc > 1 && std::string(argv[1]) == "--client";
  if (with_client) {
    --argc;
    ++argv;
  }
  if (argc != 4) return usage();
  if (!platform::machine_is_set_up()) {
    std::fprintf(stderr, "ksplay: no machine is set up; prepare one with `machine init`\n");
    return 2;
  }
  common::WavAudio input;
  std::string error;
  if (!common::readWavFile(argv[2], input, error)) {
    std::fprintf(stderr, "ksplay: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if ((input.sampleRate != 44100 && input.sampleRate != 48000) || input.channels.empty() ||
      input.channels.size() > 2 || input.frameCount() == 0)
    return usage();
  const std::vector<std::int32_t> played = interleave(input);

  std::vector<std::int32_t> recorded;
  {
    ksplay::loopback_machine machine;
    error = machine.load_driver(argv[1]);
    if (error.empty())
      error = machine.plug({{"disable_rukrnlap", with_client ? 0u : 1u}, {"def_sr", input.sampleRate}});
    if (error.empty() && with_client) {
      machine.set_control(0, 0);  // monitor mode index 0: stereo
      machine.set_control(1, 0);  // routing bit 0 clear: the inputs apart
      machine.set_control(2, 0);  // level 0: nothing mixed into the output
      error = identify(machine);
    }
    if (error.empty()) error = ksplay::play_and_record(input.sampleRate, played, 500, recorded);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "ksplay: %s\n", error.c_str());
    return 1;
  }

  // The recording lines up with the played signal where the sound begins.
  const std::size_t sound = first_sound(played), back = first_sound(recorded);
  if (back == recorded.size() || sound == played.size() || back < sound) {
    std::printf("ksplay: MISMATCH: no sound came back through the loop\n");
    return 1;
  }
  const std::size_t lead = back - sound;
  common::WavAudio output;
  output.sampleRate = input.sampleRate;
  output.channels.assign(2, std::vector<double>(input.frameCount()));
  std::size_t matched = 0, first_wrong = played.size();
  for (std::size_t i = 0; i < played.size(); ++i) {
    const std::int32_t sample = lead + i < recorded.size() ? recorded[lead + i] : 0;
    output.channels[i % 2][i / 2] = sample / 2147483648.0;
    if (static_cast<std::uint32_t>(sample) == (static_cast<std::uint32_t>(played[i]) & wire_mask))
      ++matched;
    else if (first_wrong == played.size())
      first_wrong = i;
  }
  if (!common::writeWavFile(argv[3], output, error)) {
    std::fprintf(stderr, "ksplay: %s: %s\n", argv[3], error.c_str());
    return 1;
  }
  const double seconds = static_cast<double>(input.frameCount()) / input.sampleRate;
  std::printf("ksplay: played %.2f s at %u Hz through WAVEOUT01 and recorded WAVEIN01 (looped-back M9v); "
              "the sound came back after %.1f ms\n",
              seconds, input.sampleRate, lead / 2 * 1000.0 / input.sampleRate);
  if (matched == played.size()) {
    std::printf("ksplay: MATCH: all %zu samples came back with the 24 bits played\n", played.size());
    return 0;
  }
  std::printf("ksplay: MISMATCH: %zu of %zu samples differ, the first at frame %zu\n", played.size() - matched,
              played.size(), first_wrong / 2);
  return 1;
}
