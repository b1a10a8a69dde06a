// ksplay [--client] DRIVER.so IN.wav OUT.wav: hosts the simulated machine
// in this process in real time (a looped-back M9v, the rate of IN.wav as
// "def_sr"), loads the driver's module from DRIVER.so, plays IN.wav through
// WAVEOUT01 and records WAVEIN01 with user::ks_client, writes the recording
// from the moment the sound came back to OUT.wav and says whether it
// matches what was played, sample for sample in the 24 bits the interface
// carries. Mono input is played on both channels.
// Without --client the run sets "disable_rukrnlap" 1, so the in-driver
// client leaves the input alone. With it the client runs: ksplay sets the
// interface's monitor controls to stereo at level 0, under which the loop
// still carries every bit played, prints the identification the interface
// saw (identity request, 0x79, 0x7B) and then plays.
// ksplay --midi DRIVER.so: the MIDI mode on the same machine with
// "disable_rukrnlap" 1 (see midi_session.h).
// ksplay --host [--client | --midi] ...: the same as a client of the root's
// running machine host, without DRIVER.so; the host's first device must be
// a looped-back M9v at the rate of IN.wav, with "disable_rukrnlap" 0 for
// --client and 1 otherwise. What ksplay does to the interface itself goes
// through the host's control command.
// Exit status: 0 when everything matches, 1 when something does not or the
// run failed, 2 for a wrong command line or a machine that is not set up.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "tools/ksplay/host_interface.h"
#include "tools/ksplay/identification.h"
#include "tools/ksplay/loop_session.h"
#include "tools/ksplay/loopback_machine.h"
#include "tools/ksplay/midi_session.h"

namespace {

constexpr std::uint32_t wire_mask = 0xFFFFFF00u;  // the 24 bits on the wire

int usage() {
  std::fprintf(stderr,
               "usage: ksplay [--client] DRIVER.so IN.wav OUT.wav   (IN.wav at 44100 or 48000 Hz, 1 or 2 channels)\n"
               "       ksplay --midi DRIVER.so\n"
               "       ksplay --host [--client] IN.wav OUT.wav      (through the machine's running machinehost)\n"
               "       ksplay --host --midi\n");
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

struct command_line {
  bool host = false, client = false, midi = false;
  std::vector<std::string> files;  // DRIVER.so without --host, then IN.wav OUT.wav without --midi
};

std::optional<command_line> parse(int argc, char** argv) {
  command_line line;
  int i = 1;
  for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
    const std::string flag = argv[i];
    bool& set = flag == "--host" ? line.host : flag == "--client" ? line.client : line.midi;
    if ((flag != "--host" && flag != "--client" && flag != "--midi") || set) return std::nullopt;
    set = true;
  }
  line.files.assign(argv + i, argv + argc);
  const std::size_t wanted = (line.host ? 0 : 1) + (line.midi ? 0 : 2);
  if ((line.midi && line.client) || line.files.size() != wanted) return std::nullopt;
  return line;
}

// The MIDI mode; its exit status.
int run_midi(ksplay::interface_side& side, bool through_host) {
  const std::string error = ksplay::play_midi(side);
  if (!error.empty()) {
    std::printf("ksplay: MIDI MISMATCH: %s\n", error.c_str());
    return 1;
  }
  std::printf("ksplay: MIDI MATCH: the interface recorded exactly the packets sent through MIDIOUT01 (looped-back "
              "M9v%s), MIDIIN01 received its notes and the notification queue its foot-switch press\n",
              through_host ? ", served by machinehost" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto line = parse(argc, argv);
  if (!line) return usage();
  platform::require_machine("ksplay");
  std::string error;
  // The machine's other programs reach the host's devices over its socket.
  std::optional<ksplay::host_interface> host;
  std::optional<ksplay::loopback_machine> machine;
  if (line->host) {
    host.emplace(platform::machine_root());
    error = line->midi ? host->find_device({"MIDIOUT01", "MIDIIN01"}) : host->find_device({"WAVEOUT01", "WAVEIN01"});
  } else {
    machine.emplace();
    error = machine->load_driver(line->files[0]);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "ksplay: %s\n", error.c_str());
    return 1;
  }
  ksplay::interface_side& side = host ? static_cast<ksplay::interface_side&>(*host) : *machine;

  if (line->midi) {
    if (machine) error = machine->plug({{"disable_rukrnlap", 1u}});
    if (!error.empty()) {
      std::fprintf(stderr, "ksplay: %s\n", error.c_str());
      return 1;
    }
    return run_midi(side, line->host);
  }

  const std::string in_path = line->files[line->files.size() - 2], out_path = line->files.back();
  common::WavAudio input;
  if (!common::readWavFile(in_path, input, error)) {
    std::fprintf(stderr, "ksplay: %s: %s\n", in_path.c_str(), error.c_str());
    return 1;
  }
  if ((input.sampleRate != 44100 && input.sampleRate != 48000) || input.channels.empty() ||
      input.channels.size() > 2 || input.frameCount() == 0)
    return usage();
  const std::vector<std::int32_t> played = interleave(input);

  std::vector<std::int32_t> recorded;
  if (machine)
    error = machine->plug({{"disable_rukrnlap", line->client ? 0u : 1u}, {"def_sr", input.sampleRate}});
  if (error.empty() && line->client) error = ksplay::identify(side);
  if (error.empty()) error = ksplay::play_and_record(input.sampleRate, played, 500, recorded);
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
  if (!common::writeWavFile(out_path, output, error)) {
    std::fprintf(stderr, "ksplay: %s: %s\n", out_path.c_str(), error.c_str());
    return 1;
  }
  const double seconds = static_cast<double>(input.frameCount()) / input.sampleRate;
  std::printf("ksplay: played %.2f s at %u Hz through WAVEOUT01 and recorded WAVEIN01 (looped-back M9v%s); "
              "the sound came back after %.1f ms\n",
              seconds, input.sampleRate, line->host ? ", served by machinehost" : "",
              lead / 2 * 1000.0 / input.sampleRate);
  if (matched == played.size()) {
    std::printf("ksplay: MATCH: all %zu samples came back with the 24 bits played\n", played.size());
    return 0;
  }
  std::printf("ksplay: MISMATCH: %zu of %zu samples differ, the first at frame %zu\n", played.size() - matched,
              played.size(), first_wrong / 2);
  return 1;
}
