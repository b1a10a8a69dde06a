// The fixture of the audio processor's suites: a plug-in test machine whose
// install folder's resources hold the chosen modules (any module may stand
// under a fixed stage's name; the instance hub's loader finds them), alerts
// answered and recorded, and a bank folder of the test's own; plus helpers
// that run a signal through a processor the way the wrapper does.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/core/processor/DspMain.h"
#include "tests/plugin/patch/bank_test_support.h"

namespace dsptest {

using Channels = std::vector<std::vector<double>>;

// The host's block length in the processor suites.
constexpr int kBlock = 256;

// The fixed stages' usual modules.
const std::map<std::string, std::string>& standardStages();

class DspMainTest : public yelt::test::PluginTest {
protected:
  // Type name -> the built module that stands under it.
  explicit DspMainTest(std::map<std::string, std::string> modules = standardStages());
  ~DspMainTest() override;

  // The install folder's resources become these modules (for the next hub).
  void installModules(const std::map<std::string, std::string>& modules);
  std::filesystem::path bankPath(const std::string& name) const { return banks / (name + ".qvb"); }
  void writeBank(const std::string& name, const std::vector<recordtest::Bytes>& records);

  std::filesystem::path banks;
  patchtest::AlertRecorder alerts;
};

// Runs the input through processBlock in blocks of `block` samples (the last
// one shorter), under the callback lock; `midi` is given to every block.
Channels process(DspMain& processor, const Channels& input, int block, const juce::MidiBuffer& midi = {});
// A stereo signal of a plucked tone on both channels, or left and right apart.
Channels stereoTone(double frequency, double seconds, double rightGain = 1.0);
using yelt::test::pumpMessages;

// The type names in the processor's current active amplifier model, as
// "amp/cabinet/mic" ("-" for a missing part).
std::string ampModelOf(DspMain& processor);

// Records named "<prefix><slot>" holding series chains of these effects.
recordtest::Bytes chainRecord(const std::string& name, const std::vector<std::string>& effects, float level = 0.5f);

}  // namespace dsptest
