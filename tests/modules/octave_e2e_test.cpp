// A plucked A2 through Octave.so with the modulehost tool: each octave band
// rises from the output's noise floor to a level comparable with the note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "tests/support/plucked_note.h"

namespace {

namespace fs = std::filesystem;
using common::WavAudio;

constexpr double kRate = yelt::test::kPluckRate;
constexpr double kNote = yelt::test::kPluckNote;

class OctaveThroughModuleHost : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/yelt-octave-e2e-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    WavAudio tone;
    tone.sampleRate = static_cast<std::uint32_t>(kRate);
    tone.channels.push_back(common::pluckedTone(kNote, kRate, 2.0));
    std::string error;
    ASSERT_TRUE(common::writeWavFile(dir / "pluck.wav", tone, error)) << error;
    // The reference is the note as the tool reads it, after the file's float rounding.
    WavAudio note;
    ASSERT_TRUE(common::readWavFile(dir / "pluck.wav", note, error)) << error;
    fundamentalDb = yelt::test::noteLevelDb(note.channels[0]);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool with `settings` and reads `frequency` re the note's fundamental.
  common::BandReading band(const std::string& name, const std::string& settings, double frequency) {
    const fs::path out = dir / (name + ".wav");
    const std::string command = std::string(MODULEHOST_PATH) + " " + OCTAVE_MODULE_PATH + " " +
                                (dir / "pluck.wav").string() + " " + out.string() + " " + settings + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    WavAudio result;
    std::string error;
    EXPECT_TRUE(common::readWavFile(out, result, error)) << error;
    if (result.channels.size() != 1) return {0.0, 0.0};
    return yelt::test::bandReNote(result.channels[0], frequency, fundamentalDb);
  }

  fs::path dir;
  double fundamentalDb = 0.0;
};

struct OctaveBandCase {
  const char* band;
  double frequency;
  const char* off;
  const char* on;
  friend void PrintTo(const OctaveBandCase& c, std::ostream* os) { *os << c.band; }
};

class OctaveBandRises : public OctaveThroughModuleHost, public ::testing::WithParamInterface<OctaveBandCase> {};

// Off, the output is the dry note, which holds nothing at the sub-octave: the
// band sits at the noise floor. On, it rises at least 20 dB above that.
TEST_P(OctaveBandRises, FromTheNoiseFloor) {
  const OctaveBandCase& c = GetParam();
  const common::BandReading off = band("off", c.off, c.frequency);
  const common::BandReading on = band("on", c.on, c.frequency);
  EXPECT_FALSE(off.aboveFloor()) << c.band << " off " << off.levelDb << " dB, floor " << off.floorDb << " dB";
  EXPECT_TRUE(on.aboveFloor()) << c.band << " on " << on.levelDb << " dB, floor " << on.floorDb << " dB";
  EXPECT_GE(on.levelDb - off.levelDb, 20.0) << c.band << ": on " << on.levelDb << " dB, off " << off.levelDb
                                            << " dB re the fundamental";
  // Full levels make the sub-octave about as loud as the note, not a trace of it.
  EXPECT_GT(on.levelDb, -20.0) << c.band;
}

INSTANTIATE_TEST_SUITE_P(Bands, OctaveBandRises,
                         ::testing::Values(OctaveBandCase{"55 Hz", 55.0, "0=0 1=1 2=0 3=0", "0=1 1=1 2=0 3=0"},
                                           OctaveBandCase{"27.5 Hz", 27.5, "0=0 1=0 2=1 3=0", "0=1 1=0 2=1 3=0"}),
                         [](const auto& info) { return info.index == 0 ? "OneOctaveDown" : "TwoOctavesDown"; });

}  // namespace
