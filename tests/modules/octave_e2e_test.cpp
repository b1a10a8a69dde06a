// A plucked A2 through Octave.so with the modulehost tool: the octave bands
// appear only when the effect is on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/modulehost/test_signals.h"
#include "tools/modulehost/wav_file.h"

namespace {

namespace fs = std::filesystem;
using yelt::modulehost::WavAudio;

constexpr double kRate = 44100.0;

class OctaveThroughModuleHost : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/yelt-octave-e2e-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    WavAudio tone;
    tone.sampleRate = static_cast<std::uint32_t>(kRate);
    tone.channels.push_back(yelt::modulehost::pluckedTone(110.0, kRate, 2.0));
    std::string error;
    ASSERT_TRUE(yelt::modulehost::writeWavFile(dir / "pluck.wav", tone, error)) << error;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool with `settings` and answers the level of `frequency` in dB.
  double bandLevel(const std::string& name, const std::string& settings, double frequency) {
    const fs::path out = dir / (name + ".wav");
    const std::string command = std::string(MODULEHOST_PATH) + " " + OCTAVE_MODULE_PATH + " " +
                                (dir / "pluck.wav").string() + " " + out.string() + " " + settings + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    WavAudio result;
    std::string error;
    EXPECT_TRUE(yelt::modulehost::readWavFile(out, result, error)) << error;
    if (result.channels.size() != 1) return -1000.0;
    return yelt::modulehost::bandLevelDb(result.channels[0], kRate, frequency, 4410, 66150);
  }

  fs::path dir;
};

TEST_F(OctaveThroughModuleHost, OneOctaveDownBandRises) {
  const double off = bandLevel("off1", "0=0 1=1 2=0 3=0", 55.0);
  const double on = bandLevel("on1", "0=1 1=1 2=0 3=0", 55.0);
  EXPECT_GE(on - off, 20.0) << "on " << on << " dB, off " << off << " dB";
}

TEST_F(OctaveThroughModuleHost, TwoOctavesDownBandRises) {
  const double off = bandLevel("off2", "0=0 1=0 2=1 3=0", 27.5);
  const double on = bandLevel("on2", "0=1 1=0 2=1 3=0", 27.5);
  EXPECT_GE(on - off, 20.0) << "on " << on << " dB, off " << off << " dB";
}

}  // namespace
