// ksplay DRIVER.so IN.wav OUT.wav: hosts the simulated machine in this
// process in real time (a looped-back M9v, "disable_rukrnlap" 1, the rate
// of IN.wav as "def_sr"), loads the driver's module from DRIVER.so, plays
// IN.wav through WAVEOUT01 and records WAVEIN01 with user::ks_client,
// writes the recording from the moment the sound came back to OUT.wav and
// says whether it matches what was played, sample for sample in the 24
// bits the interface carries. Mono input is played on both channels.
// Exit status: 0 when it matches, 1 when it does not or the run failed, 2
// for a wrong command line or a machine that is not set up.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "tools/ksplay/loop_session.h"
#include "tools/ksplay/loopback_machine.h"

namespace {

constexpr std::uint32_t wire_mask = 0xFFFFFF00u;  // the 24 bits on the wire

int usage() {
  std::fprintf(stderr, "usage: ksplay DRIVER.so IN.wav OUT.wav   (IN.wav at 44100 or 48000 Hz, 1 or 2 channels)\n");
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

}  // namespace

int main(int argc, char** argv) {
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
    if (error.empty()) error = machine.plug({{"disable_rukrnlap", 1}, {"def_sr", input.sampleRate}});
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
