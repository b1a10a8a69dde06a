// wavtool pluck OUT.wav [FREQUENCY [SECONDS [RATE]]]: writes a plucked tone.
// wavtool bands IN.wav FREQUENCY...: prints the level of each frequency in
// the first channel, from 0.1 s to the end, in dB.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/modulehost/test_signals.h"
#include "tools/modulehost/wav_file.h"

namespace {

using namespace yelt::modulehost;

bool number(const char* text, double low, double high, double& value) {
  const std::string_view s(text);
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  return error == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

int usage() {
  std::fprintf(stderr,
               "usage: wavtool pluck OUT.wav [FREQUENCY [SECONDS [RATE]]]\n"
               "       wavtool bands IN.wav FREQUENCY...\n");
  return 2;
}

int pluck(int argc, char** argv) {
  double frequency = 110.0, seconds = 2.0, rate = 44100.0;
  if ((argc > 3 && !number(argv[3], 1.0, 20000.0, frequency)) || (argc > 4 && !number(argv[4], 0.01, 600.0, seconds)) ||
      (argc > 5 && !number(argv[5], 8000.0, 384000.0, rate)) || argc > 6)
    return usage();
  WavAudio audio;
  audio.sampleRate = static_cast<std::uint32_t>(rate);
  audio.channels.push_back(pluckedTone(frequency, audio.sampleRate, seconds));
  std::string error;
  if (!writeWavFile(argv[2], audio, error)) {
    std::fprintf(stderr, "wavtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int bands(int argc, char** argv) {
  if (argc < 4) return usage();
  WavAudio audio;
  std::string error;
  if (!readWavFile(argv[2], audio, error)) {
    std::fprintf(stderr, "wavtool: %s\n", error.c_str());
    return 1;
  }
  const double rate = audio.sampleRate;
  for (int i = 3; i < argc; ++i) {
    double frequency = 0.0;
    if (!number(argv[i], 0.0, rate / 2.0, frequency)) return usage();
    const double level = bandLevelDb(audio.channels[0], rate, frequency, static_cast<std::size_t>(rate / 10.0),
                                     audio.frameCount());
    std::printf("%8.1f Hz %8.1f dB\n", frequency, level);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "pluck") == 0) return pluck(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "bands") == 0) return bands(argc, argv);
  return usage();
}
