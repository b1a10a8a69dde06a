// The plug-in's editor window: the audio processor's editor, the container
// of the drags between sections, and the instance's open editor as the
// controller reaches it (InstanceEditor). It registers itself with its
// instance when built and unregisters first when it goes, and keeps the
// controller's editor flags. Message thread only.
#pragma once

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstanceEditor.h"

class GuiMain : public juce::AudioProcessorEditor, public juce::DragAndDropContainer, public InstanceEditor {
public:
  // What the editor is given of its instance.
  struct Instance {
    juce::AudioProcessor& processor;
    EditorControllerLink& controller;
    // Called with the editor when built and with null first when it goes.
    std::function<void(InstanceEditor*)> registerEditor;
    // The host is the own host application (no splash).
    bool hostIsOwnApplication = false;
  };

  explicit GuiMain(Instance instance);
  ~GuiMain() override;

  void paint(juce::Graphics& g) override;

  // InstanceEditor.
  bool isTunerPageShown() override { return false; }
  void switchLayout(int) override {}
  void showTab(int, bool) override {}
  void showTunerPitch(float) override {}
  void refreshAllExceptPatchList() override {}
  void refreshPatchList() override {}
  void refreshVu() override {}
  void refreshAssigner() override {}
  void repaintSection(Section) override {}
  void redrawChangedControls(Section) override {}
  void updateValueToolTip() override {}
  void showLiveControlValue(const RTMInf&) override {}
  void refreshAssignmentRow(int, int) override {}
  void redrawControls(Section) override {}
  void showTrashCan(bool) override {}
  void refreshAssignerButtons() override {}

private:
  EditorControllerLink& controller;
  const std::function<void(InstanceEditor*)> registration;

  JUCE_DECLARE_NON_COPYABLE(GuiMain)
};
