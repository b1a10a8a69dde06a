// The plug-in as a user meets it in another host: the library copied into
// ~/.vst with its yelt/ folder and loaded by vst2host with a fresh HOME and
// no YELT_MACHINE_ROOT. Without an install folder it passes its input
// through unchanged at any rate, shows empty programs and says why once in
// its error log; after the README's steps, run word for word, the same host
// hears the factory bank's effects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "tests/plugin/host_process.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/plucked_note.h"

namespace {

namespace fs = std::filesystem;

using yelt::test::HostRun;

const std::string kNoInstallLine = "No install folder: ";

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ForeignHost : public ::testing::Test {
protected:
  ForeignHost() { fs::create_directories(home); }

  // A program run as the user would: this HOME, the default machine.
  HostRun run(const std::string& command, const fs::path& workingFolder) {
    const std::string environment = "cd '" + workingFolder.string() +
                                    "' && env -u YELT_MACHINE_ROOT -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" +
                                    home.string() + "' ";
    return yelt::test::runHostProcess(environment + command, scratch / "run.log");
  }

  HostRun host(const std::string& arguments) {
    return run(std::string(VST2HOST_PATH) + " '" + (home / ".vst" / "YeltQovPlugin.so").string() + "' " + arguments, home);
  }

  void installLibraryLikeAUser() {
    yelt::test::copy_library(YELT_PLUGIN_PATH, home / ".vst");
    yelt::test::copy_library(YELT_PLATFORM_PATH, home / ".vst" / "yelt");
  }

  fs::path errorLog() const { return home / "Documents" / "YELT" / "QOV" / "setting" / "ErrLog.log"; }

  static void writeMono(const fs::path& file, const std::vector<double>& samples, std::uint32_t rate) {
    common::WavAudio audio;
    audio.sampleRate = rate;
    audio.channels = {samples};
    std::string error;
    ASSERT_TRUE(common::writeWavFile(file.string(), audio, error)) << error;
  }

  static common::WavAudio read(const fs::path& file) {
    common::WavAudio audio;
    std::string error;
    EXPECT_TRUE(common::readWavFile(file.string(), audio, error)) << error;
    return audio;
  }

  // Keeps the test process's own machine out of the programs' way.
  yelt::test::ScopedMachine machine;
  fs::path scratch = machine.home() / "foreign";
  fs::path home = scratch / "home";
};

TEST_F(ForeignHost, WithoutAnInstallItPassesTheInputUnchangedAndSaysWhyOnce) {
  installLibraryLikeAUser();
  const std::string noMachine = "no machine is prepared at " + (home / ".local/share/yelt/machine").string();
  const std::string noValue = "the registry value \"Path\" of HKEY_LOCAL_MACHINE\\software\\YELT\\QOV is not set";
  struct Case {
    bool prepareMachine;  // from here on
    std::uint32_t rate;
    const std::string& why;
  };
  const Case cases[] = {{false, 44100, noMachine}, {false, 48000, noMachine}, {false, 96000, noMachine}, {true, 48000, noValue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why + " at " + std::to_string(c.rate));
    if (c.prepareMachine) {
      ASSERT_EQ(run(std::string(MACHINE_PATH) + " init", home).exitCode, 0);
    }
    const fs::path in = home / "in.wav", out = home / "out.wav";
    writeMono(in, common::pluckedTone(110.0, c.rate, 0.3), c.rate);
    fs::remove_all(home / "Documents");
    // Two instances share one hub, so one log and one line saying why.
    const HostRun processed = host("'" + in.string() + "' '" + out.string() + "' --instances 2 --block 256");
    ASSERT_EQ(processed.exitCode, 0) << processed.output;
    const common::WavAudio input = read(in), output = read(out);
    ASSERT_EQ(output.channels.size(), 2u);
    for (const auto& channel : output.channels) ASSERT_TRUE(channel == input.channels[0]);
    const std::string log = readText(errorLog());
    EXPECT_EQ(countOf(log, kNoInstallLine), 1u) << log;
    EXPECT_NE(log.find(kNoInstallLine + c.why), std::string::npos) << log;
  }
  const HostRun info = host("--info");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_EQ(countOf(info.output, ": \n"), 128u) << "every program is empty:\n" << info.output;
}

// The README's steps, word for word, from a folder where build/release is
// this build: the first host run after them hears Octave in the factory
// bank's program 1, and the log no longer says the install is missing.
TEST_F(ForeignHost, TheReadmeStepsGiveTheHostTheEffects) {
  const std::string readme = readText(fs::path(YELT_SOURCE_DIR) / "README.md");
  const std::string lead = "To give such a host the effects";
  const std::size_t paragraph = readme.find(lead);
  ASSERT_NE(paragraph, std::string::npos) << "the README has no such paragraph";
  // The indented block that follows the paragraph.
  std::string steps;
  std::istringstream lines(readme.substr(readme.find("\n\n", paragraph) + 2));
  for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) steps += line.substr(4) + "\n";
  ASSERT_FALSE(steps.empty());
  const fs::path source = scratch / "source";
  fs::create_directories(source / "build");
  fs::create_directory_symlink(YELT_BUILD_DIR, source / "build" / "release");
  std::ofstream(scratch / "steps.sh") << steps;
  const HostRun followed = run("bash -e '" + (scratch / "steps.sh").string() + "'", source);
  ASSERT_EQ(followed.exitCode, 0) << steps << followed.output;

  const fs::path in = home / "in.wav", out = home / "out.wav";
  const std::vector<double> tone = common::pluckedTone(yelt::test::kPluckNote, yelt::test::kPluckRate, 1.6);
  writeMono(in, tone, static_cast<std::uint32_t>(yelt::test::kPluckRate));
  const HostRun processed = host("'" + in.string() + "' '" + out.string() + "' --program 1");
  ASSERT_EQ(processed.exitCode, 0) << processed.output;
  const common::WavAudio input = read(in), output = read(out);
  const double noteDb = yelt::test::noteLevelDb(input.channels[0]);
  const double octaveIn = yelt::test::bandReNote(input.channels[0], yelt::test::kPluckNote / 2, noteDb).levelDb;
  const double octaveOut = yelt::test::bandReNote(output.channels[0], yelt::test::kPluckNote / 2, noteDb).levelDb;
  EXPECT_GT(octaveOut - octaveIn, 20.0) << octaveIn << " dB an octave down in the input, " << octaveOut << " in the output";
  EXPECT_EQ(readText(errorLog()).find(kNoInstallLine), std::string::npos) << readText(errorLog());
}

}  // namespace
