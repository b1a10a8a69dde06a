// The VST 2.x test host against a small plug-in on the binary interface:
// what the callback answers, control changes reaching their frames across
// block boundaries, the chunk, and several instances on several threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tools/vst2host/host_run.h"

namespace {

namespace fs = std::filesystem;
using namespace yelt::vst2host;

// Path of the test plug-in's shared library, taken from the macro YELT_VST2_TEST_PLUGIN.
const char* const kPlugin = YELT_VST2_TEST_PLUGIN;

// Stereo at 48000 Hz with every sample 0.5, so the gain plug-in's output is half its gain: a gain
// of 0.25 reads 0.125.
common::WavAudio steady_input(std::size_t frames) {
  common::WavAudio audio;
  audio.sampleRate = 48000;
  audio.channels.assign(2, std::vector<double>(frames, 0.5));
  return audio;
}

// The test plug-in writes its chunk as readable key=value text, so the bytes are compared as a
// string.
std::string chunk_text(vst2_instance& instance) {
  const auto bytes = instance.chunk();
  return std::string(bytes.begin(), bytes.end());
}

TEST(Vst2Host, ReadsTheEffectRecordAndAnswersAsAVersion2400Host) {
  vst2_library library(kPlugin);
  ASSERT_TRUE(library.loaded()) << library.error();
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  EXPECT_EQ(instance.effect_name(), "Test Gain");
  EXPECT_EQ(instance.vendor_name(), "Yelt Tests");
  EXPECT_EQ(instance.product_name(), "Test Gain Product");
  EXPECT_EQ(instance.vendor_version(), 0x010203);
  EXPECT_EQ(instance.can_do("receiveVstMidiEvent"), 1);
  // The plug-in answers 1 only to "receiveVstMidiEvent" and -1 to every other query.
  EXPECT_EQ(instance.can_do("offline"), -1);
  EXPECT_EQ(instance.program_name(1), "Half");
  EXPECT_EQ(instance.parameter_name(0), "Gain");
  instance.set_program(2);
  EXPECT_EQ(instance.program(), 2);
  // Program 2 ("Mute") sets the gain to 0, which parameter 0 then reads back.
  EXPECT_FLOAT_EQ(instance.parameter(0), 0.0f);
  instance.set_parameter(0, 0.75f);
  EXPECT_FLOAT_EQ(instance.parameter(0), 0.75f);
}

TEST(Vst2Host, ControlChangesReachTheirFramesAcrossBlocks) {
  vst2_library library(kPlugin);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  // Block 64: frame 64 opens the second block, 100 is inside it, 191 ends the third.
  const std::vector<midi_control_change> changes = {
      {64, 0, 7, 0}, {100, 0, 7, 127}, {191, 0, 7, 0}};
  common::WavAudio output;
  std::string error;
  // Blocks of 64 frames: frames 64 to 127 form the second block and 128 to 191 the third.
  ASSERT_TRUE(process_audio(instance, steady_input(256), 64, changes, output, error)) << error;
  ASSERT_EQ(output.channels.size(), 2u);
  for (std::size_t frame = 0; frame < 256; ++frame) {
    // Control change 7 sets the gain to value/127: 0 mutes and 127 restores 0.5 times 1. Frames
    // before 64 keep the starting gain of 1, and the change at 191 mutes that frame and every
    // frame after it.
    const double expected = frame < 64 ? 0.5 : frame < 100 ? 0.0 : frame < 191 ? 0.5 : 0.0;
    ASSERT_DOUBLE_EQ(output.channels[0][frame], expected) << "frame " << frame;
    ASSERT_DOUBLE_EQ(output.channels[1][frame], expected) << "frame " << frame;
  }
}

TEST(Vst2Host, TimeInfoCarriesTempoSignatureRateAndPosition) {
  vst2_library library(kPlugin);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  instance.set_tempo(90);
  instance.set_time_signature(3, 4);
  common::WavAudio output;
  std::string error;
  // 200 frames in blocks of 64: the last block starts at 192.
  ASSERT_TRUE(process_audio(instance, steady_input(200), 64, {}, output, error)) << error;
  // The plug-in keeps the time info of the last block it processed, so the position is 192, that
  // block's start; tempo and signature reach it through the host's time info.
  EXPECT_EQ(chunk_text(instance),
            "gain=1 program=0 rate=48000 block=64 tempo=90 signature=3/4 position=192");
}

TEST(Vst2Host, RecordsAutomationAndCountsDisplayUpdates) {
  vst2_library library(kPlugin);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  common::WavAudio output;
  std::string error;
  // Control change 1 at frames 10 and 70, with values 127 and 0, makes the plug-in report an
  // automation of parameter 0 and a display update each time, hence two entries and two updates.
  ASSERT_TRUE(process_audio(instance, steady_input(128), 64, {{10, 0, 1, 127}, {70, 0, 1, 0}}, output, error));
  const auto automation = instance.automation();
  ASSERT_EQ(automation.size(), 2u);
  EXPECT_EQ(automation[0].index, 0);
  EXPECT_FLOAT_EQ(automation[0].value, 1.0f);
  EXPECT_FLOAT_EQ(automation[1].value, 0.0f);
  EXPECT_EQ(instance.display_updates(), 2);
}

// The plug-in counts live instances and refuses more than four. Four opened at once on threads all
// succeed, a fifth fails, and destroying one frees a slot for a new instance.
TEST(Vst2Host, AFifthInstanceIsAFailedLoadOnAnyThread) {
  vst2_library library(kPlugin);
  std::vector<std::unique_ptr<vst2_instance>> instances(5);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { instances[i] = std::make_unique<vst2_instance>(library); });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(instances[i]->opened()) << i;
  instances[4] = std::make_unique<vst2_instance>(library);
  EXPECT_FALSE(instances[4]->opened());
  instances[0].reset();
  EXPECT_TRUE(vst2_instance(library).opened());
}

// Each test gets a fresh temporary directory holding a 300-frame input; run() calls run_vst2host
// in-process and catches its text in string streams.
class Vst2HostCommand : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/yelt-vst2host-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    std::string error;
    ASSERT_TRUE(common::writeWavFile(dir / "in.wav", steady_input(300), error)) << error;
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(std::vector<std::string> arguments) {
    // The program name and plug-in path come first, so each test passes only the files and
    // options.
    arguments.insert(arguments.begin(), {"vst2host", kPlugin});
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    // Cleared before each run, so each check sees only that run's text.
    output.str("");
    errors.str("");
    return run_vst2host(static_cast<int>(argv.size()), argv.data(), output, errors);
  }
  std::vector<double> left(const std::string& name) {
    common::WavAudio audio;
    std::string error;
    EXPECT_TRUE(common::readWavFile(dir / name, audio, error)) << error;
    // An unreadable file gives an empty vector, so the size checks fail instead of indexing
    // nothing.
    return audio.channels.empty() ? std::vector<double>{} : audio.channels[0];
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
  std::ostringstream output, errors;
};

TEST_F(Vst2HostCommand, ChunkSavedInOneRunRestoresTheSoundInAnother) {
  // Program 1 sets the gain to 0.5 and the parameter then sets it to 0.25, so the output is 0.125;
  // the saved chunk carries that gain into the second run.
  ASSERT_EQ(run({path("in.wav"), path("a.wav"), "--program", "1", "--param", "0=0.25", "--save-chunk",
                 path("state.bin")}),
            0)
      << errors.str();
  ASSERT_EQ(run({path("in.wav"), path("b.wav"), "--load-chunk", path("state.bin")}), 0) << errors.str();
  const auto first = left("a.wav"), second = left("b.wav");
  ASSERT_EQ(first.size(), 300u);
  EXPECT_DOUBLE_EQ(first[0], 0.125);
  EXPECT_EQ(first, second);
}

TEST_F(Vst2HostCommand, SeveralInstancesOnThreadsEachWriteTheirOutput) {
  // Three instances, each on its own thread, write out.wav, out.wav.1 and out.wav.2; control
  // change 7 with value 0 at frame 150 mutes each from that frame.
  ASSERT_EQ(run({path("in.wav"), path("out.wav"), "--instances", "3", "--threads", "--cc", "150:7:0"}), 0)
      << errors.str();
  for (const char* name : {"out.wav", "out.wav.1", "out.wav.2"}) {
    const auto samples = left(name);
    ASSERT_EQ(samples.size(), 300u) << name;
    EXPECT_DOUBLE_EQ(samples[149], 0.5) << name;
    EXPECT_DOUBLE_EQ(samples[150], 0.0) << name;
  }
}

TEST_F(Vst2HostCommand, RefusedInstancesAndMissingFilesFail) {
  // The fifth instance, numbered 4 from zero, is refused by the plug-in and the run fails.
  EXPECT_EQ(run({"--instances", "5"}), 1);
  EXPECT_NE(output.str().find("instance 4: the plug-in refused to load"), std::string::npos) << output.str();
  EXPECT_EQ(run({path("missing.wav"), path("out.wav")}), 1);
  // The plug-in has only parameter 0, so index 3 fails the run.
  EXPECT_EQ(run({"--info", "--param", "3=0.5"}), 1);
  EXPECT_NE(output.str().find("parameter 3 does not exist"), std::string::npos);
}

TEST_F(Vst2HostCommand, InfoListsTheRecordProgramsAndCanDoAnswers) {
  ASSERT_EQ(run({"--info"}), 0) << errors.str();
  const std::string text = output.str();
  for (const char* line : {"name: Test Gain\n", "vendor: Yelt Tests\n", "inputs: 2, outputs: 2\n",
                           "program 2: Mute\n", "canDo receiveVstMidiEvent: 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
