/*
 * Builds the command fixture. The module map extends the standard stages with cabinet and mic
 * names, and a combination file is written into the install resources folder along with two banks
 * of 128 patches. These files are written before the processor exists; then a DspMain is created,
 * prepared and initialised. command forwards to the controller's dispatchCommand.
 */
#include "tests/plugin/controller/command_fixture.h"

#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/TypeLib.h"

namespace commandtest {
namespace {

// Maps the cabinet and mic names used by the combination file to the test module types, two names
// each.
std::map<std::string, std::string> commandModules() {
  auto modules = dsptest::standardStages();
  modules["Cab4x12"] = "TestCabi";
  modules["Cab1x12"] = "TestCabi";
  modules["Dyn57"] = "TestMic";
  modules["Ribbon"] = "TestMic";
  return modules;
}

// One entry in each set: TestAmp with Cab4x12 and Dyn57, Dyn57 with Cab4x12, and Cab1x12 with
// Ribbon.
constexpr const char* kCombinations = R"(<?xml version="1.0" encoding="UTF-8"?>
<Qov_combi>
  <amp_set>
    <amp>TestAmp<cabi>Cab4x12</cabi><mic>Dyn57</mic></amp>
  </amp_set>
  <mic_set>
    <mic>Dyn57<cabi>Cab4x12</cabi></mic>
  </mic_set>
  <cabi_set>
    <cabi>Cab1x12<mic>Ribbon</mic></cabi>
  </cabi_set>
</Qov_combi>
)";

}  // namespace

CommandTest::CommandTest() : DspMainTest(commandModules()) {
  juce::File(juce::String((machine_.root() / "install" / "resources" / QovJuce_CombiXml::fileName).string()))
      .replaceWithText(kCombinations);
  // Each patch is named after its bank plus its index, such as "Studio0", and only patch 0 carries
  // an Octave stage.
  for (const std::string name : {"Live", "Studio"}) {
    std::vector<recordtest::Bytes> records;
    for (int i = 0; i < 128; ++i)
      records.push_back(dsptest::chainRecord(name + std::to_string(i), i == 0 ? std::vector<std::string>{"Octave"}
                                                                              : std::vector<std::string>{}));
    writeBank(name, records);
  }
  processor = std::make_unique<DspMain>();
  // Prepared at 44100 Hz with blocks of 256 samples.
  processor->prepareToPlay(44100, 256);
  processor->ensureInitialised();
}

CommandTest::~CommandTest() {
  // The processor is destroyed first, and then the pending messages are pumped.
  processor.reset();
  dsptest::pumpMessages(0);
}

int CommandTest::command(int number, int a, int b, void* data) {
  // The fourth argument of dispatchCommand is always passed as 0.
  return processor->getController()->dispatchCommand(number, a, b, 0, data);
}

std::string CommandTest::ampModel() { return dsptest::ampModelOf(*processor); }

}  // namespace commandtest
