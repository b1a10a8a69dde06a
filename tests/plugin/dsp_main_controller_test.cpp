// The processor with its controller: MIDI control changes and host
// parameters reach the assigner as control events, reflection does not
// echo, the first instance brings up the process-wide objects and the last
// takes them down, and an instance leaves the hub before its assigner goes.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/hub/MultiInstance.h"
#include "plugin/core/processor/HostParameters.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

class DspMainController : public DspMainTest {
protected:
  // Octave inserted as the chain's first item, with a reference for the
  // caller; null when that failed.
  static TypeLib* insertOctave(InstController& controller) {
    juce::String octave("Octave");
    TypeLib* item = nullptr;
    if (controller.dispatchCommand(InstCommand::insertItem, 0, 0, 0, &octave) == InstCommand::kSuccess)
      controller.dispatchCommand(InstCommand::getChainItem, 0, 0, 0, &item);
    return item;
  }
};

TEST_F(DspMainController, MidiControlChangesReachTheAssignerOnlyWithMidiControlOn) {
  DspMain processor;
  processor.prepareToPlay(44100, 128);
  ASSERT_TRUE(processor.ensureInitialised());
  auto block = [&](int base) {
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127 - base), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 65, 10 + base), 64);
    midi.addEvent(juce::MidiMessage::controllerEvent(16, 72, 20 + base), 64);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 30 + base), 70);  // not a foot control
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 80);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 11, 40 + base), 5000);  // past the block: at its end
    process(processor, stereoTone(110.0, 128.0 / 44100.0), 128, midi);
  };
  block(1);  // MIDI control off: the assigner takes no MIDI
  for (int p = 0; p < HostParameters::kCount; ++p) EXPECT_EQ(processor.hostParameter(p), 0.0f) << p;
  ASSERT_TRUE(processor.getAssigner()->toggleMidiControl());
  block(0);
  // Each handled event is reflected to its host parameter.
  const float want[HostParameters::kCount] = {1.0f, 0.0f, 10 / 127.0f, 0.0f, 0.0f, 0.0f, 20 / 127.0f, 0.0f, 40 / 127.0f};
  for (int p = 0; p < HostParameters::kCount; ++p) EXPECT_FLOAT_EQ(processor.hostParameter(p), want[p]) << p;
}

TEST_F(DspMainController, HostParametersDriveAssignedTargetsButReflectionsDoNot) {
  DspMain processor;
  auto& parameters = processor.getParameters();
  parameters[8]->setValue(0.4f);  // not initialised yet: stored only
  ASSERT_TRUE(processor.ensureInitialised());
  InstController& controller = *processor.getController();
  TypeLib* item = insertOctave(controller);
  ASSERT_NE(item, nullptr);
  Assigner& assigner = *processor.getAssigner();
  // The install's saved settings turn global mode on with SWITCH 5 on MUTE.
  EXPECT_TRUE(assigner.isGlobalMode());
  EXPECT_EQ(assigner.getGlobalSettingInfos(1)[4].function, GlobalSettingInfo::mute);
  assigner.toggleGlobalMode();
  ASSERT_TRUE(assigner.assignTarget(item, 0, 1, 1, 0, false));  // PEDAL
  ASSERT_TRUE(assigner.assignTarget(item, 6, 1, 1, 1, false));  // SWITCH 5
  const int switchedSteps = item->getStepCount(1);
  ASSERT_GT(item->getStepCount(0), 0);
  parameters[8]->setValue(1.0f);
  EXPECT_EQ(item->getParamStep(0, true), item->getStepCount(0));
  parameters[8]->setValue(0.0f);
  EXPECT_EQ(item->getParamStep(0, true), 0);
  parameters[6]->setValue(0.0f);  // a release: nothing switches
  const int before = item->getParamStep(1, true);
  ASSERT_NE(before, switchedSteps);
  processor.reflectControlToHost({2, 4, 127});
  EXPECT_EQ(processor.hostParameter(6), 1.0f);
  EXPECT_EQ(item->getParamStep(1, true), before) << "a reflection reached the assigner";
  // Command 74 through the controller does the same as the direct call.
  ControlEvent pedal{1, 0, 127};
  EXPECT_EQ(controller.dispatchCommand(InstCommand::reflectControlToHost, 0, 0, 0, &pedal), InstCommand::kSuccess);
  EXPECT_EQ(processor.hostParameter(8), 1.0f);
  EXPECT_EQ(item->getParamStep(0, true), 0);
  parameters[6]->setValue(1.0f);
  EXPECT_EQ(item->getParamStep(1, true), switchedSteps);
  item->release();
}

// While one thread reflects a value to the host, a value the host sets on
// another thread is the host's own: it reaches the assigner, and the
// reflected value still does not.
TEST_F(DspMainController, AHostValueSetOnAnotherThreadDuringAReflectionReachesTheAssigner) {
  DspMain processor;
  ASSERT_TRUE(processor.ensureInitialised());
  InstController& controller = *processor.getController();
  TypeLib* item = insertOctave(controller);
  ASSERT_NE(item, nullptr);
  Assigner& assigner = *processor.getAssigner();
  if (assigner.isGlobalMode()) assigner.toggleGlobalMode();
  ASSERT_TRUE(assigner.assignTarget(item, 0, 1, 1, 0, false));  // PEDAL
  ASSERT_TRUE(assigner.assignTarget(item, 6, 1, 1, 1, false));  // SWITCH 5
  const int switchedBefore = item->getParamStep(1, true);
  ASSERT_NE(switchedBefore, item->getStepCount(1));
  auto& parameters = processor.getParameters();
  parameters[8]->setValue(1.0f);
  ASSERT_EQ(item->getParamStep(0, true), item->getStepCount(0));

  // The host hears of the reflected switch and, meanwhile, its automation
  // thread moves the pedal.
  struct AutomationThread : juce::AudioProcessorParameter::Listener {
    explicit AutomationThread(juce::AudioProcessorParameter& pedal) : pedal(pedal) {}
    void parameterValueChanged(int, float) override {
      std::thread([this] { pedal.setValue(0.0f); }).join();
    }
    void parameterGestureChanged(int, bool) override {}
    juce::AudioProcessorParameter& pedal;
  } host(*parameters[8]);
  juce::AudioProcessorParameter& footSwitch5 = *parameters[6];
  footSwitch5.addListener(&host);
  processor.reflectControlToHost({2, 4, 127});
  footSwitch5.removeListener(&host);

  EXPECT_EQ(processor.hostParameter(6), 1.0f);
  EXPECT_EQ(item->getParamStep(1, true), switchedBefore) << "the reflection reached the assigner";
  EXPECT_EQ(processor.hostParameter(8), 0.0f);
  EXPECT_EQ(item->getParamStep(0, true), 0) << "the host's pedal was dropped";
  item->release();
}

TEST_F(DspMainController, FirstInstanceBringsUpTheProcessObjectsAndTheLastTakesThemDown) {
  EXPECT_EQ(processDspLoader(), nullptr);
  auto first = std::make_unique<DspMain>();
  EXPECT_EQ(processDspLoader(), nullptr) << "construction does almost nothing";
  ASSERT_TRUE(first->ensureInitialised());
  DspLoader* loader = processDspLoader();
  ASSERT_NE(loader, nullptr);
  EXPECT_NE(processTypeResources(), nullptr);
  EXPECT_TRUE(MultiInstance::isActiveInstance(first->getController()));
  auto second = std::make_unique<DspMain>();
  ASSERT_TRUE(second->ensureInitialised());
  EXPECT_EQ(processDspLoader(), loader);
  EXPECT_FALSE(MultiInstance::isActiveInstance(second->getController()));
  EXPECT_TRUE(first->getInMaster()->hasModule());
  first.reset();
  EXPECT_EQ(processDspLoader(), loader);
  EXPECT_EQ(MultiInstance::registeredCount(), 1);
  second.reset();
  EXPECT_EQ(processDspLoader(), nullptr);
  EXPECT_EQ(processTypeResources(), nullptr);
  EXPECT_EQ(MultiInstance::registeredCount(), 0);
}

// A device link that notes, at each LED command, whether the watched
// controller was still in the hub's registry.
struct RegistryAtLeds {
  std::mutex lock;
  const MultiInstanceListener* watched = nullptr;
  std::vector<bool> registered;
};

class RegistryNotingLink : public yelt::test::FakeVendorLink {
public:
  explicit RegistryNotingLink(RegistryAtLeds& notes) : notes(notes) {}
  void setLed(int indexAndState) override {
    FakeVendorLink::setLed(indexAndState);
    std::lock_guard<std::mutex> guard(notes.lock);
    if (notes.watched) notes.registered.push_back(MultiInstance::isRegistered(notes.watched));
  }

private:
  RegistryAtLeds& notes;
};

TEST_F(DspMainController, TheAssignerGoesOnlyAfterItsControllerLeftTheHub) {
  // The going assigner turns the interface's LEDs off; by then no event of
  // the hub may reach it, so its controller must be out of the registry.
  RegistryAtLeds notes;
  HubPartMakers makers = HubPartMakers::defaults();
  makers.deviceLink = [&notes](ListnerVendorIO&) { return std::make_unique<RegistryNotingLink>(notes); };
  MultiInstance::setPartMakers(makers);
  struct RestoreMakers {
    ~RestoreMakers() { MultiInstance::restoreDefaultPartMakers(); }
  } restore;
  auto processor = std::make_unique<DspMain>();
  ASSERT_TRUE(processor->ensureInitialised());
  ASSERT_TRUE(processor->getAssigner()->isMachineConnected()) << "the only instance holds the hardware";
  {
    std::lock_guard<std::mutex> guard(notes.lock);
    notes.watched = processor->getController();
  }
  processor.reset();
  ASSERT_FALSE(notes.registered.empty()) << "the assigner turned no LED off";
  for (std::size_t i = 0; i < notes.registered.size(); ++i)
    EXPECT_FALSE(notes.registered[i]) << "LED command " << i << " while still registered";
}

}  // namespace
}  // namespace dsptest
