// What the switch lists ask of the assigner section: patch names of the
// current bank, setting a switch's global function, and the patch picker.
// The menu of functions is run through here too, so its modal loop has one
// owner. Message thread only.
#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

class Assigner_GlobalSettingUIListener {
public:
  virtual ~Assigner_GlobalSettingUIListener() = default;
  // None when the number is out of the bank's range.
  virtual std::optional<juce::String> getPatchName(int patch) = 0;
  // `clearedSwitch` gets the number of a switch that lost its function.
  virtual void setGlobalFunction(int switchNumber, int function, int patch, int unit, int* clearedSwitch) = 0;
  // The patch picked in the picker, or -1.
  virtual int selectPatch() = 0;
  // The menu's chosen item id, 0 when dismissed.
  virtual int showFunctionMenu(const juce::PopupMenu& menu) = 0;
};

// The switch list as its rows reach it: the section's calls with the list's
// unit.
class Assigner_GlobalSettingCtrlListener {
public:
  virtual ~Assigner_GlobalSettingCtrlListener() = default;
  virtual std::optional<juce::String> getPatchName(int patch) = 0;
  virtual void setGlobalFunction(int switchNumber, int function, int patch) = 0;
  virtual int selectPatch() = 0;
  virtual int showFunctionMenu(const juce::PopupMenu& menu) = 0;
};
