// The instance's open editor as the controller reaches it: the sections that
// controller messages and instance events refresh. The editor window
// implements it; tests use a recording fake. Called on the message thread
// only.
#pragma once

#include <juce_core/juce_core.h>

struct RTMInf;

class InstanceEditor {
public:
  enum class Section { amp, cabinet, floor };

  virtual ~InstanceEditor() = default;

  // Command 0.
  virtual bool isTunerPageShown() = 0;

  virtual void switchLayout(int layout) = 0;                // message 0
  virtual void showTab(int tab, bool selectButton) = 0;     // message 1
  virtual void showTunerPitch(float hz) = 0;                // message 2
  virtual void refreshAllExceptPatchList() = 0;             // message 3
  virtual void refreshPatchList() = 0;                      // message 4
  virtual void refreshVu() = 0;                             // message 5
  virtual void refreshAssigner() = 0;                       // message 6, event 4
  virtual void repaintSection(Section section) = 0;         // messages 7, 8, 9
  virtual void redrawChangedControls(Section section) = 0;  // message 12, then the value tooltip
  virtual void updateValueToolTip() = 0;
  virtual void showLiveControlValue(const RTMInf& info) = 0;       // message 13
  virtual void refreshAssignmentRow(int controller, int slot) = 0;  // message 14
  virtual void redrawControls(Section section) = 0;                 // message 15
  virtual void showTrashCan(bool shown) = 0;                        // messages 17, 18
  // Event 1: the assigner section's buttons and LEDs.
  virtual void refreshAssignerButtons() = 0;
  // Command 69: the catalog's display name of an effect type, when listed;
  // by default looked up in the catalog file.
  virtual bool findCatalogName(const juce::String& type, juce::String& name);
};
