// The test ASIO host with a VST 2.x plug-in between its inputs and outputs,
// run in this process on a machine with the whole package installed: the
// stand-in gain plug-in halves what the interface's input plays, sample for
// sample; a plug-in that does not load or open ends the run with what
// failed, and the driver it had made is released (its library unloaded).
// Real time, a second of streaming per run.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "common/wav_file.h"
#include "platform/core/machine_root.h"
#include "tests/support/installed_package.h"
#include "tests/support/machine_fixture.h"
#include "tools/asiohost/stream_command.h"

namespace {

namespace fs = std::filesystem;

class AsioHostPlugin : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    std::string said;
    ASSERT_TRUE(yelt::test::install_whole_package(machine_.root(), said)) << said;
    common::WavAudio note;
    note.sampleRate = 48000;
    note.channels.assign(2, common::pluckedTone(110.0, 48000.0, 2.0));
    std::string error;
    ASSERT_TRUE(common::writeWavFile(played.string(), note, error)) << error;
  }

  // A second's stream on an M9v whose input plays the note, with `plugin`.
  int stream(const std::string& plugin, std::optional<std::int32_t> program) {
    asiohost::options chosen;
    chosen.stream = true;
    chosen.new_rate = 48000.0;
    chosen.seconds = 1.0;
    chosen.signal = asiohost::signal_kind::pass_through;
    chosen.machine = "m9v,input=wav:" + played.string() + ",param=disable_rukrnlap:1,param=def_sr:48000";
    chosen.received_path = (machine_.home() / "received.wav").string();
    chosen.sent_path = (machine_.home() / "sent.wav").string();
    // What the plug-in makes of the input is checked here; the verdict on
    // real time is the stream tests'.
    chosen.allowed_dropouts = 1u << 20;
    chosen.plugin = plugin;
    chosen.program = program;
    said.str("");
    return asiohost::run_stream(chosen, said);
  }

  // Whether the ASIO driver's library is still loaded in this process.
  static bool driver_loaded() {
    const fs::path file = platform::system_folder() / "ylm9p3aso.so";
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  static common::WavAudio read(const fs::path& path) {
    common::WavAudio audio;
    std::string error;
    EXPECT_TRUE(common::readWavFile(path.string(), audio, error)) << error;
    return audio;
  }

  fs::path played = machine_.home() / "note.wav";
  std::ostringstream said;
};

TEST_F(AsioHostPlugin, TheStandInGainHalvesTheInterfacesInputOnTheBufferThread) {
  ASSERT_EQ(stream(YELT_VST2_TEST_PLUGIN, 1), 0) << said.str();
  EXPECT_NE(said.str().find("plug-in: Test Gain, program 1\n"), std::string::npos) << said.str();
  const common::WavAudio received = read(machine_.home() / "received.wav");
  const common::WavAudio sent = read(machine_.home() / "sent.wav");
  ASSERT_EQ(received.channels.size(), 2u);
  ASSERT_EQ(sent.channels.size(), 2u);
  ASSERT_EQ(received.frameCount(), sent.frameCount());
  std::size_t sounding = 0;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < received.frameCount(); ++i) {
      ASSERT_EQ(sent.channels[c][i], received.channels[c][i] * 0.5) << "channel " << c << ", frame " << i;
      sounding += received.channels[c][i] != 0.0;
    }
  EXPECT_GT(sounding, received.frameCount()) << "the note came in on both inputs";
  EXPECT_FALSE(driver_loaded());
}

TEST_F(AsioHostPlugin, APluginThatDoesNotLoadOrOpenFailsTheRunAndTheDriverIsReleased) {
  const std::string platform_library = (platform::system_folder() / "libyelt_platform.so").string();
  const struct {
    std::string plugin;
    std::optional<std::int32_t> program;
    std::string failure;
  } cases[] = {
      {(machine_.home() / "none.so").string(), {}, "FAILED: cannot load the plug-in " + (machine_.home() / "none.so").string()},
      {platform_library, {}, "exports neither VSTPluginMain nor main"},
      {YELT_VST2_TEST_PLUGIN, 3, "FAILED: the plug-in " + std::string(YELT_VST2_TEST_PLUGIN) + " has no program 3 (it has 3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream(c.plugin, c.program), 1) << said.str();
    EXPECT_NE(said.str().find(c.failure), std::string::npos) << said.str();
    EXPECT_EQ(said.str().find("streaming at"), std::string::npos) << said.str();
    EXPECT_FALSE(driver_loaded()) << c.plugin;
  }
}

}  // namespace
