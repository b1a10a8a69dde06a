// A GuiMain's instance for the editor's suites: a processor that does
// nothing and the scripted controller, with which the editor registers.
// Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/editor/GuiMain.h"
#include "tests/support/scripted_controller.h"

namespace yelt::test {

class StubProcessor : public juce::AudioProcessor {
public:
  const juce::String getName() const override { return "stub"; }
  void prepareToPlay(double, int) override {}
  void releaseResources() override {}
  void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return false; }
  bool producesMidi() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
  bool hasEditor() const override { return true; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String&) override {}
  void getStateInformation(juce::MemoryBlock&) override {}
  void setStateInformation(const void*, int) override {}
};

inline GuiMain::Instance editorInstance(juce::AudioProcessor& processor, ScriptedController& controller,
                                        bool hostIsOwnApplication = true) {
  return GuiMain::Instance{processor, controller, [&controller](InstanceEditor* editor) { controller.editor = editor; },
                           hostIsOwnApplication};
}

}  // namespace yelt::test
