/*
 * Builds the processor suites' fixture and the helpers that drive a DspMain the way a host wrapper
 * does. The constructor prepares an install folder with the test install's saved settings and a
 * resources folder of the chosen modules. It also routes alerts to the recorder and saves the
 * test's bank folder into the global settings. process feeds a two-channel signal through
 * processBlock block by block under the callback lock. stereoTone, chainRecord and ampModelOf
 * build inputs and records and read the result back. installModules may be called again before a
 * processor is created, to swap modules.
 */
#include "tests/plugin/dsp_main_fixture.h"

#include "common/test_signals.h"
#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/graph/TypeLib.h"

namespace dsptest {

// The rate of every stereoTone signal, matching the 44100 that most suites prepare at.
constexpr double kRate = 44100.0;

const std::map<std::string, std::string>& standardStages() {
  // Built once on first call; each stage name maps to the module of the same name, so tests copy
  // it and replace single entries.
  static const std::map<std::string, std::string> stages = {
      {"InFsChk", "InFsChk"},   {"OutFsChk", "OutFsChk"}, {"inMaster", "inMaster"}, {"outMaster", "outMaster"},
      {"VUMeter", "VUMeter"},   {"Tuner", "Tuner"},       {"PuSelect", "PuSelect"}, {"PatchLvl", "PatchLvl"},
      {"mn2ste", "mn2ste"},     {"ste2mn", "ste2mn"},     {"Octave", "Octave"},     {"TestAmp", "TestAmp"},
      {"TestCabi", "TestCabi"}, {"TestMic", "TestMic"},   {"TestStrictBlock", "TestStrictBlock"},
  };
  return stages;
}

// banks is set in the initialiser list because the body creates it and writes it into the
// settings. The GlobalData instance is saved before it is deleted, so the bank folder survives
// only through the saved settings.
DspMainTest::DspMainTest(std::map<std::string, std::string> modules) : banks(machine_.root() / "banks") {
  const std::filesystem::path install = machine_.root() / "install";
  // The test install's saved settings, as an installer leaves them.
  std::filesystem::create_directories(install / "setting");
  std::filesystem::copy_file(std::filesystem::path(yelt::test::testInstallFolder().getFullPathName().toStdString()) / "setting" / "QovSettings.xml",
                             install / "setting" / "QovSettings.xml");
  installPath_.value = juce::String(install.string());
  installModules(modules);
  // The destructor resets this to nullptr, because the recorder is a member that dies with the
  // fixture.
  setAlertResponder(&alerts);
  std::filesystem::create_directories(banks);
  GlobalData* global = YLazySingleton<GlobalData>::getInstance();
  global->setBankFolder(juce::String(banks.string()));
  global->save();
  YLazySingleton<GlobalData>::deleteInstance();
}

DspMainTest::~DspMainTest() { setAlertResponder(nullptr); }

void DspMainTest::installModules(const std::map<std::string, std::string>& modules) {
  const std::filesystem::path resources = machine_.root() / "install" / "resources";
  // Clearing first keeps modules from an earlier call from lingering. It also keeps copy_file from
  // failing, since by default it reports an error when the target already exists.
  std::filesystem::remove_all(resources);
  std::filesystem::create_directories(resources);
  for (const auto& [type, built] : modules)
    std::filesystem::copy_file(graphtest::builtModule(built), resources / (type + ".so"));
}

void DspMainTest::writeBank(const std::string& name, const std::vector<recordtest::Bytes>& records) {
  patchtest::writeBytes(bankPath(name), recordtest::bank(records));
}

// Channel 0 sets the length, so both input channels must be at least that long. For example, 0.1 s
// at 44100 is 4410 samples; with block 256 that makes 17 full blocks (4352 samples) and a last
// block of 58.
Channels process(DspMain& processor, const Channels& input, int block, const juce::MidiBuffer& midi) {
  const int total = static_cast<int>(input[0].size());
  Channels output(2, std::vector<double>(input[0].size()));
  juce::AudioBuffer<float> buffer(2, block);
  for (int start = 0; start < total; start += block) {
    const int n = std::min(block, total - start);
    // avoidReallocating keeps the storage sized for the first block, so shrinking for the last,
    // shorter block reuses it.
    buffer.setSize(2, n, false, false, true);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) buffer.setSample(c, i, static_cast<float>(input[c][static_cast<std::size_t>(start + i)]));
    // A fresh copy per block, since processBlock takes the buffer by reference and may change it;
    // every block sees the same events.
    juce::MidiBuffer events(midi);
    {
      const juce::ScopedLock lock(processor.getCallbackLock());
      processor.processBlock(buffer, events);
    }
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) output[c][static_cast<std::size_t>(start + i)] = buffer.getSample(c, i);
  }
  return output;
}

Channels stereoTone(double frequency, double seconds, double rightGain) {
  const std::vector<double> tone = common::pluckedTone(frequency, kRate, seconds);
  Channels channels(2, tone);
  // rightGain scales only the right copy; -0.5 gives a right channel inverted and halved against
  // the left.
  for (double& sample : channels[1]) sample *= rightGain;
  return channels;
}


recordtest::Bytes chainRecord(const std::string& name, const std::vector<std::string>& effects, float level) {
  std::vector<recordtest::Item> items;
  for (const std::string& effect : effects) items.push_back(recordtest::effect(effect));
  return recordtest::record(name, 0, recordtest::blankAssignBlock(), recordtest::graphBlock(recordtest::seriesGraph(items, level)));
}

std::string ampModelOf(DspMain& processor) {
  std::string parts;
  // Masks 1, 2 and 4 give the parts in the order amp, cabinet, mic. A missing cabinet, for
  // example, yields "TestAmp/-/TestMic".
  for (int mask : {1, 2, 4}) {
    TypeLib* item = processor.getAmpModelItem(mask);
    parts += parts.empty() ? "" : "/";
    parts += item ? item->getTypeName() : "-";
    // Each returned item is released once its name has been read.
    if (item) item->release();
  }
  return parts;
}

}  // namespace dsptest
