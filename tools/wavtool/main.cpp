// wavtool pluck OUT.wav [FREQUENCY [SECONDS [RATE]]]: writes a plucked tone.
// wavtool phrase OUT.wav NOTE_SECONDS RATE FREQUENCY...: writes plucked notes
// one after the other, each NOTE_SECONDS long.
// wavtool notes IN.wav FREQUENCY...: prints the notes of the first channel
// of IN.wav, one line each: first frame, end frame, and which of the
// frequencies sounds loudest in it.
// wavtool bands IN.wav NOTE.wav FUNDAMENTAL FREQUENCY... [--frames FROM:TO]:
// prints, for each frequency, its level in the first channel of IN.wav from
// 0.1 s to the end and that signal's noise floor, both in dB relative to the
// level of FUNDAMENTAL in NOTE.wav (the input the tone was made from) over
// the same frames. The floor is measured between the multiples of the lowest
// frequency asked for. --frames measures frames FROM to TO instead (from 0.1
// s after FROM).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_signals.h"
#include "common/wav_file.h"

namespace {

using namespace common;

bool number(const char* text, double low, double high, double& value) {
  const std::string_view s(text);
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  return error == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

int usage() {
  std::fprintf(stderr,
               "usage: wavtool pluck OUT.wav [FREQUENCY [SECONDS [RATE]]]\n"
               "       wavtool phrase OUT.wav NOTE_SECONDS RATE FREQUENCY...\n"
               "       wavtool notes IN.wav FREQUENCY...\n"
               "       wavtool bands IN.wav NOTE.wav FUNDAMENTAL FREQUENCY... [--frames FROM:TO]\n");
  return 2;
}

bool write(const char* path, const WavAudio& audio) {
  std::string error;
  if (writeWavFile(path, audio, error)) return true;
  std::fprintf(stderr, "wavtool: %s\n", error.c_str());
  return false;
}

int pluck(int argc, char** argv) {
  double frequency = 110.0, seconds = 2.0, rate = 44100.0;
  if ((argc > 3 && !number(argv[3], 1.0, 20000.0, frequency)) || (argc > 4 && !number(argv[4], 0.01, 600.0, seconds)) ||
      (argc > 5 && !number(argv[5], 8000.0, 384000.0, rate)) || argc > 6)
    return usage();
  WavAudio audio;
  audio.sampleRate = static_cast<std::uint32_t>(rate);
  audio.channels.push_back(pluckedTone(frequency, audio.sampleRate, seconds));
  return write(argv[2], audio) ? 0 : 1;
}

int phrase(int argc, char** argv) {
  double seconds = 0.0, rate = 0.0;
  if (!number(argv[3], 0.01, 60.0, seconds) || !number(argv[4], 8000.0, 384000.0, rate)) return usage();
  std::vector<double> frequencies;
  for (int i = 5; i < argc; ++i) {
    double frequency = 0.0;
    if (!number(argv[i], 1.0, 20000.0, frequency)) return usage();
    frequencies.push_back(frequency);
  }
  WavAudio audio;
  audio.sampleRate = static_cast<std::uint32_t>(rate);
  audio.channels.push_back(pluckedPhrase(frequencies, audio.sampleRate, seconds));
  return write(argv[2], audio) ? 0 : 1;
}

bool readFirstChannel(const char* path, WavAudio& audio) {
  std::string error;
  if (!readWavFile(path, audio, error)) {
    std::fprintf(stderr, "wavtool: %s\n", error.c_str());
    return false;
  }
  return true;
}

// "FROM:TO", whole frame numbers with FROM < TO.
bool frameRange(const char* text, std::size_t& from, std::size_t& to) {
  const std::string_view s(text);
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  auto [end1, error1] = std::from_chars(s.data(), s.data() + colon, from);
  auto [end2, error2] = std::from_chars(s.data() + colon + 1, s.data() + s.size(), to);
  return error1 == std::errc() && end1 == s.data() + colon && error2 == std::errc() && end2 == s.data() + s.size() &&
         from < to;
}

int bands(int argc, char** argv) {
  std::size_t first = 0, last = SIZE_MAX;
  if (argc >= 8 && std::strcmp(argv[argc - 2], "--frames") == 0) {
    if (!frameRange(argv[argc - 1], first, last)) return usage();
    argc -= 2;
  }
  if (argc < 6) return usage();
  WavAudio audio, note;
  if (!readFirstChannel(argv[2], audio) || !readFirstChannel(argv[3], note)) return 1;
  const double rate = audio.sampleRate;
  if (note.sampleRate != audio.sampleRate) {
    std::fprintf(stderr, "wavtool: %s and %s differ in rate\n", argv[2], argv[3]);
    return 1;
  }
  double fundamental = 0.0;
  if (!number(argv[4], 1.0, rate / 2.0, fundamental)) return usage();
  std::vector<double> frequencies;
  for (int i = 5; i < argc; ++i) {
    double frequency = 0.0;
    if (!number(argv[i], 1.0, rate / 2.0, frequency)) return usage();
    frequencies.push_back(frequency);
  }
  const double spacing = *std::min_element(frequencies.begin(), frequencies.end());
  const std::size_t from = first + static_cast<std::size_t>(rate / 10.0);
  const std::size_t noteTo = std::min(last, note.frameCount()), audioTo = std::min(last, audio.frameCount());
  const double reference = bandLevelDb(note.channels[0], rate, fundamental, from, noteTo);
  for (double frequency : frequencies) {
    const BandReading band = readBand(audio.channels[0], rate, frequency, spacing, reference, from, audioTo);
    std::printf("%8.2f Hz %8.1f dB %8.1f dB\n", frequency, band.levelDb, band.floorDb);
  }
  return 0;
}

int notes(int argc, char** argv) {
  WavAudio audio;
  if (!readFirstChannel(argv[2], audio)) return 1;
  std::vector<double> frequencies;
  for (int i = 3; i < argc; ++i) {
    double frequency = 0.0;
    if (!number(argv[i], 1.0, audio.sampleRate / 2.0, frequency)) return usage();
    frequencies.push_back(frequency);
  }
  for (const NoteSpan& note : findNotes(audio.channels[0], audio.sampleRate, frequencies))
    std::printf("%zu %zu %g\n", note.from, note.to, note.frequency);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "pluck") == 0) return pluck(argc, argv);
  if (argc >= 6 && std::strcmp(argv[1], "bands") == 0) return bands(argc, argv);
  if (argc >= 6 && std::strcmp(argv[1], "phrase") == 0) return phrase(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "notes") == 0) return notes(argc, argv);
  return usage();
}
