// The plug-in end to end on the simulated machine: an install folder named
// by the registry value "Path" with the modules, a bank whose slot 0 holds
// Octave and a filled amplifier model, and the library installed in ~/.vst,
// loaded by vst2host in fresh processes. What the host gets equals
// the road run through DspMain in this process; a saved chunk restores the
// same sound in a new process; the instance lock held here keeps a host
// process from loading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/wav_file.h"
#include "platform/registry/registry.h"
#include "plugin/core/foundation/YLinuxServices.h"
#include "plugin/core/processor/StateChunk.h"
#include "tests/plugin/dsp_main_fixture.h"
#include "tests/plugin/host_process.h"
#include "tests/plugin/patch/record_builder.h"
#include "tests/plugin/test_pipe_server.h"
#include "tests/support/deliverable_library.h"

namespace dsptest {
namespace {

namespace fs = std::filesystem;

using yelt::test::HostRun;

// Control changes at fixed frames: (frame, controller, value).
struct Change {
  int frame, controller, value;
};
const std::vector<Change> kChanges = {{100, 7, 20}, {256, 11, 90}, {700, 65, 127}, {5000, 11, 10}, {9000, 1, 64}};

class PluginEndToEnd : public DspMainTest {
protected:
  PluginEndToEnd() {
    // As an installer leaves the machine: the install folder in the registry.
    platform::scoped_reg_key key;
    EXPECT_EQ(platform::reg_create_key(platform::hkey_local_machine, YLinuxInstallPathSource::installKey,
                                       platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    EXPECT_EQ(platform::reg_set_string(key.get(), YLinuxInstallPathSource::installValue,
                                       (machine_.root() / "install").string()),
              platform::registry::error_success);
    std::vector<recordtest::Bytes> records{recordtest::record(
        "live0", 0, recordtest::blankAssignBlock(),
        recordtest::graphBlock(recordtest::seriesGraph(
            {recordtest::effect("Octave", {1.0f, 1.0f, 1.0f, 0.5f}),
             recordtest::container("TestAmp", "TestCabi", "TestMic")})))};
    for (int slot = 1; slot < 128; ++slot) records.push_back(chainRecord("live" + std::to_string(slot), {"TestAmp"}, 0.3f));
    writeBank("Live", records);
    const fs::path vst = machine_.home() / ".vst";
    plugin = yelt::test::copy_library(YELT_PLUGIN_PATH, vst);
    yelt::test::copy_library(YELT_PLATFORM_PATH, vst / "yelt");
    common::WavAudio tone;
    tone.sampleRate = 44100;
    tone.channels = stereoTone(110.0, 0.5, 0.5);
    std::string error;
    EXPECT_TRUE(common::writeWavFile(input.string(), tone, error)) << error;
  }

  HostRun host(const std::string& arguments) {
    return yelt::test::runHostProcess(std::string(VST2HOST_PATH) + " " + plugin.string() + " " + arguments,
                                      machine_.home() / "host.log");
  }

  static std::string changeOptions() {
    std::string options;
    for (const Change& c : kChanges)
      options += " --cc " + std::to_string(c.frame) + ":" + std::to_string(c.controller) + ":" + std::to_string(c.value);
    return options;
  }

  static Channels read(const fs::path& path) {
    common::WavAudio audio;
    std::string error;
    EXPECT_TRUE(common::readWavFile(path.string(), audio, error)) << error;
    return audio.channels;
  }

  // The host's road in this process: the same samples as floats, blocks of
  // 256 (the last one shorter) and the changes at their frames.
  Channels processHere(DspMain& processor) {
    const Channels tone = read(input);
    const int total = static_cast<int>(tone[0].size());
    Channels output(2, std::vector<double>(tone[0].size()));
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int start = 0; start < total; start += kBlock) {
      const int n = std::min(kBlock, total - start);
      buffer.setSize(2, n, false, false, true);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) buffer.setSample(c, i, static_cast<float>(tone[c][static_cast<std::size_t>(start + i)]));
      juce::MidiBuffer midi;
      for (const Change& change : kChanges)
        if (change.frame >= start && change.frame < start + n)
          midi.addEvent(juce::MidiMessage::controllerEvent(1, change.controller, change.value), change.frame - start);
      {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.processBlock(buffer, midi);
      }
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) output[c][static_cast<std::size_t>(start + i)] = buffer.getSample(c, i);
    }
    return output;
  }

  fs::path plugin;
  fs::path input = machine_.home() / "pluck.wav";
};

void expectSameSound(const Channels& got, const Channels& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].size(), want[c].size());
    for (std::size_t i = 0; i < got[c].size(); ++i) ASSERT_EQ(got[c][i], want[c][i]) << "channel " << c << " frame " << i;
  }
}

double peakOf(const std::vector<double>& samples) {
  double peak = 0.0;
  for (double s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

TEST_F(PluginEndToEnd, TheInstalledPluginSoundsAsTheRoadHere) {
  const fs::path out = machine_.home() / "host.wav";
  const HostRun run = host(input.string() + " " + out.string() + " --block 256" + changeOptions());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Channels hosted = read(out);
  const Channels tone = read(input);
  // Octave and the amplifier parts are at work: the sound is not the input's.
  ASSERT_GT(peakOf(hosted[0]), 0.0);
  EXPECT_NE(hosted[0], tone[0]);
  DspMain processor;
  ASSERT_TRUE(processor.ensureInitialised());
  EXPECT_EQ(processor.getProgramName(0), "live0");
  processor.prepareToPlay(44100.0, kBlock);
  expectSameSound(hosted, processHere(processor));
}

TEST_F(PluginEndToEnd, AChunkRestoresTheSameSoundInANewProcess) {
  const fs::path first = machine_.home() / "first.chunk", changed = machine_.home() / "changed.chunk",
                 second = machine_.home() / "second.chunk";
  const fs::path saved = machine_.home() / "saved.wav", restored = machine_.home() / "restored.wav";
  // A fresh install's sound (program 0 at the initial level); later hosts
  // start from the settings the last one left.
  const fs::path fresh = machine_.home() / "fresh.wav";
  ASSERT_EQ(host(input.string() + " " + fresh.string() + changeOptions()).exitCode, 0);
  ASSERT_EQ(host("--program 1 --save-chunk " + first.string()).exitCode, 0);
  // The output level changed as the editor would, within the saved chunk.
  std::ifstream in(first, std::ios::binary);
  std::vector<char> chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(chunk.size(), StateChunk::kHeaderSize);
  const float level = 0.3f;
  std::memcpy(chunk.data() + 264, &level, sizeof level);
  std::ofstream(changed, std::ios::binary).write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  const HostRun run = host(input.string() + " " + saved.string() + " --load-chunk " + changed.string() +
                           " --save-chunk " + second.string() + changeOptions());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(host(input.string() + " " + restored.string() + " --load-chunk " + second.string() + changeOptions()).exitCode, 0);
  expectSameSound(read(restored), read(saved));
  // Program 1 at the lower level, not program 0 at the initial one.
  EXPECT_NE(read(fresh)[0], read(saved)[0]);
}

TEST_F(PluginEndToEnd, AHostProcessCannotLoadWhileThisProcessHoldsTheLock) {
  {
    DspMain holder;
    ASSERT_TRUE(holder.ensureInitialised());
    const HostRun refused = host("--info");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("the plug-in refused to load"), std::string::npos) << refused.output;
  }
  EXPECT_EQ(host("--info").exitCode, 0);
}

// A host application serving the pipe: the installed plug-in, in a host
// process, sends its inquiry once (its second connect, in the first block,
// finds the link up) and answers every message with the receipt.
TEST_F(PluginEndToEnd, AHostApplicationsPipeGetsTheInquiryAndAnAnswerPerMessage) {
  yelt::test::TestPipeServer server;
  ASSERT_TRUE(server.listen());
  const fs::path out = machine_.home() / "host.wav", release = machine_.home() / "release";
  // The host keeps its instance open until released; it is released and
  // waited for whatever the checks find.
  HostRun run;
  std::thread hostThread([&] { run = host(input.string() + " " + out.string() + " --hold-until " + release.string()); });
  struct Release {
    const fs::path& file;
    std::thread& thread;
    void now() {
      if (!thread.joinable()) return;
      std::ofstream created(file);
      created.close();
      thread.join();
    }
    ~Release() { now(); }
  } releaseHost{release, hostThread};
  constexpr auto kPatience = std::chrono::seconds(120);
  const juce::String inquiry = HostPipeConnection::kInquiry, receipt = HostPipeConnection::kReceived;
  ASSERT_EQ(server.waitFor(1, kPatience), std::vector<juce::String>{inquiry});
  ASSERT_TRUE(server.sendText(HostPipeConnection::kHostIdentification));
  ASSERT_EQ(server.waitFor(2, kPatience), (std::vector<juce::String>{inquiry, receipt}));
  // Once the output is written every block has run; an answer to one more
  // message comes after anything those blocks sent.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(out));
  ASSERT_TRUE(server.sendText("SOMETHING ELSE"));
  EXPECT_EQ(server.waitFor(3, kPatience), (std::vector<juce::String>{inquiry, receipt, receipt}));
  releaseHost.now();
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace dsptest
