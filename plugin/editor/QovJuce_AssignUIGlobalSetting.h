// The switch list of a unit: one row per foot switch with its global
// function, three rows a page (the second page of five shows rows 2 to 4).
// It passes its rows' edits to the assigner section with its unit.
// Message thread only.
#pragma once

#include <vector>

#include "plugin/editor/Assigner_GlobalSettingUIListener.h"
#include "plugin/editor/QovJuce_AssignUI.h"
#include "plugin/editor/QovJuce_MachineLists.h"
#include "plugin/editor/QovJuce_UICtrl_GlobalSetting.h"

class QovJuce_AssignUIGlobalSetting : public QovJuce_AssignUI,
                                      public QovJuce_MachineSettingList,
                                      public Assigner_GlobalSettingCtrlListener {
public:
  static constexpr int kRowsPerPage = 3;
  static constexpr int kRowHeight = 26;

  QovJuce_AssignUIGlobalSetting(Assigner_GlobalSettingUIListener& section, int switches, int unit);

  bool isWheelEnabled() const override { return true; }
  int firstVisibleRow() const override { return getPage() == 1 ? 2 : 0; }

  juce::Component& listComponent() override { return *this; }
  // Row i takes entry i.
  void fillGlobalSettings(const std::vector<GlobalSettingInfo>& infos) override;
  QovJuce_UICtrl_GlobalSetting& getSwitchRow(int index);

  std::optional<juce::String> getPatchName(int patch) override { return section.getPatchName(patch); }
  void setGlobalFunction(int switchNumber, int function, int patch) override;
  int selectPatch() override { return section.selectPatch(); }
  int showFunctionMenu(const juce::PopupMenu& menu) override { return section.showFunctionMenu(menu); }

private:
  Assigner_GlobalSettingUIListener& section;
  const int unit;
  const juce::Image clearMark;
};
