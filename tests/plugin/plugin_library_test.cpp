// The plug-in library as a host gets it: a copy installed outside the build
// tree (the platform library in yelt/ beside it) exports only its entry
// points, finds the platform through its run path and, loaded by vst2host
// in a fresh process, presents its effect record. The instance lock lets a
// second instance load on the same thread and refuses it on another, on a
// prepared machine and on none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "tests/plugin/host_process.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

using yelt::test::HostRun;

class PluginLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path vst = machine.home() / ".vst";
    plugin = yelt::test::copy_library(YELT_PLUGIN_PATH, vst);
    yelt::test::copy_library(YELT_PLATFORM_PATH, vst / "yelt");
  }

  // vst2host on the installed copy, in a fresh process, with `environment`
  // put before it.
  HostRun host(const std::string& arguments, const std::string& environment = "") {
    return yelt::test::runHostProcess(environment + " " + VST2HOST_PATH + " " + plugin.string() + " " + arguments,
                                      machine.home() / "host.log");
  }

  yelt::test::ScopedMachine machine;
  fs::path plugin;
};

TEST_F(PluginLibrary, ExportsOnlyTheEntryPointsAndFindsThePlatformBesideItself) {
  std::vector<std::string> names;
  for (const auto& symbol : yelt::test::exported_symbols(plugin)) names.push_back(symbol.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
  const auto dynamic = yelt::test::read_dynamic_section(plugin);
  EXPECT_EQ(dynamic.runpath, "$ORIGIN/yelt");
  EXPECT_EQ(std::count(dynamic.needed.begin(), dynamic.needed.end(), "libyelt_platform.so"), 1);
  for (const auto& library : dynamic.needed) EXPECT_EQ(library.find('/'), std::string::npos) << library;
}

TEST_F(PluginLibrary, PresentsTheEffectRecordAndCanDoAnswers) {
  const HostRun run = host("--info");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {"name: Yelt Qov Plugin\n", "vendor: Yelt Co.Ltd.\n", "version: 16\n",
                           "unique id: 1498509174\n",  // 'YQov'
                           "inputs: 2, outputs: 2\n", "parameters: 9, programs: 128\n",
                           "canDo receiveVstEvents: 1\n", "canDo receiveVstMidiEvent: 1\n",
                           "canDo receiveVstTimeInfo: 1\n", "canDo sendVstEvents: -1\n",
                           "canDo sendVstMidiEvent: -1\n", "canDo offline: 0\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "in\n" << run.output;
}

TEST_F(PluginLibrary, SecondInstanceLoadsOnTheSameThreadOnly) {
  // The test's machine, and a host started with no machine at all (the lock
  // then holds within the process).
  const std::string noMachine = "env -u YELT_MACHINE_ROOT XDG_DATA_HOME=" + (machine.home() / "none").string();
  for (const std::string& environment : {std::string(), noMachine}) {
    const HostRun sameThread = host("--instances 2", environment);
    EXPECT_EQ(sameThread.exitCode, 0) << environment << "\n" << sameThread.output;
    const HostRun ownThreads = host("--instances 2 --threads", environment);
    EXPECT_EQ(ownThreads.exitCode, 1) << environment << "\n" << ownThreads.output;
    EXPECT_NE(ownThreads.output.find("the plug-in refused to load"), std::string::npos) << ownThreads.output;
  }
}

TEST_F(PluginLibrary, PassesSoundThroughWithoutAnInstallFolder) {
  const fs::path in = machine.home() / "in.wav", out = machine.home() / "out.wav";
  common::WavAudio input;
  input.sampleRate = 44100;
  input.channels = {{0.25, -0.25, 0.5, 0.0, -0.5}, {0.125, 0.0, -0.125, 1.0, -1.0}};
  std::string error;
  ASSERT_TRUE(common::writeWavFile(in.string(), input, error)) << error;
  const HostRun run = host(in.string() + " " + out.string() + " --block 3");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  common::WavAudio output;
  ASSERT_TRUE(common::readWavFile(out.string(), output, error)) << error;
  // A fresh install's input mode feeds the left input to both sides.
  EXPECT_EQ(output.channels, (std::vector<std::vector<double>>{input.channels[0], input.channels[0]}));
}

}  // namespace
