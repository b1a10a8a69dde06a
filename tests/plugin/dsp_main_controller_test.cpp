// The processor with its controller: MIDI control changes and host
// parameters reach the assigner as control events, reflection does not
// echo, the first instance brings up the process-wide objects and the last
// takes them down, and the assigner goes only after its controller has
// left the registry.
#include <gtest/gtest.h>

#include "plugin/core/MultiInstance.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeResources.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

using Received = std::vector<std::pair<ControlEvent, ControlSource>>;

Received received(const DspMain& processor) {
  Received events;
  for (const auto& r : processor.getAssigner()->receivedEvents()) events.emplace_back(r.event, r.source);
  return events;
}

class DspMainController : public DspMainTest {};

TEST_F(DspMainController, MidiControlChangesReachTheAssignerBetweenThePieces) {
  DspMain processor;
  processor.prepareToPlay(44100, 128);
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
  midi.addEvent(juce::MidiMessage::controllerEvent(3, 65, 10), 64);
  midi.addEvent(juce::MidiMessage::controllerEvent(16, 72, 20), 64);
  midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 30), 70);  // not a foot control
  midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 80);
  midi.addEvent(juce::MidiMessage::controllerEvent(1, 11, 40), 5000);  // past the block: at its end
  process(processor, stereoTone(110.0, 128.0 / 44100.0), 128, midi);
  const Received want = {
      {{5, 0, 127}, ControlSource::midi},
      {{2, 0, 10}, ControlSource::midi},
      {{2, 4, 20}, ControlSource::midi},
      {{1, 0, 40}, ControlSource::midi},
  };
  EXPECT_EQ(received(processor), want);
}

TEST_F(DspMainController, HostParametersBecomeControlEventsButReflectionsDoNot) {
  DspMain processor;
  auto& parameters = processor.getParameters();
  parameters[1]->setValue(0.4f);  // not initialised yet: stored only
  ASSERT_TRUE(processor.ensureInitialised());
  EXPECT_TRUE(received(processor).empty());
  parameters[1]->setValue(0.4f);
  parameters[3]->setValue(1.0f);
  parameters[8]->setValue(-2.0f);
  processor.reflectControlToHost({2, 4, 127});
  EXPECT_EQ(processor.hostParameter(6), 1.0f);
  const Received want = {
      {{4, 0, 51}, ControlSource::hostParameter},
      {{2, 1, 127}, ControlSource::hostParameter},
      {{1, 0, 0}, ControlSource::hostParameter},
  };
  EXPECT_EQ(received(processor), want);
  // Command 74 through the controller does the same as the direct call.
  ControlEvent pedal{1, 0, 127};
  EXPECT_EQ(processor.getController()->dispatchCommand(74, 0, 0, 0, &pedal), -1);
  EXPECT_EQ(processor.hostParameter(8), 1.0f);
  EXPECT_EQ(received(processor).size(), want.size());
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

TEST_F(DspMainController, TheAssignerGoesOnlyAfterItsControllerLeftTheRegistry) {
  const int whileRegistered = BlankAssigner::deletedWhileRegistered();
  const int afterLeaving = BlankAssigner::deletedAfterLeaving();
  {
    DspMain processor;
    ASSERT_TRUE(processor.ensureInitialised());
    DspMain other;
    ASSERT_TRUE(other.ensureInitialised());
  }
  EXPECT_EQ(BlankAssigner::deletedWhileRegistered(), whileRegistered);
  EXPECT_EQ(BlankAssigner::deletedAfterLeaving(), afterLeaving + 2);
}

}  // namespace
}  // namespace dsptest
