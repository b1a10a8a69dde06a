// One foot switch's global function: the switch's name, its function (for
// PATCH the patch's name) with a menu to change it, and the clear mark.
// Edits go through the switch list to the assigner section.
// Message thread only.
#pragma once

#include "plugin/editor/Assigner_GlobalSettingUIListener.h"
#include "plugin/editor/QovJuce_AssignUICtrl.h"

class QovJuce_UICtrl_GlobalSetting : public QovJuce_AssignUICtrl {
public:
  QovJuce_UICtrl_GlobalSetting(Assigner_GlobalSettingCtrlListener& list, const juce::Image& clearMark);

  void setGlobalInfo(const GlobalSettingInfo& info) override;
  // "NO ASSIGN"; the list is told only when `notify` is set.
  void clearRow(bool notify) override;

  int getSwitchNumber() const { return switchNumber; }
  int getFunction() const { return function; }
  int getPatchNumber() const { return patchNumber; }
  // What the function cell shows.
  juce::String functionText();

  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& event) override;

private:
  void chooseFunction();

  Assigner_GlobalSettingCtrlListener& list;
  const juce::Image& clearMark;
  int switchNumber = 0;
  int patchNumber = -1;
  int function = GlobalSettingInfo::noAssign;
  juce::String switchName;
};
