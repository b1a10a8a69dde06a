// One hardware unit as the assigner section shows it: its controller list,
// its switch list and its picture, filled from the instance's assigner.
// Unit 0 is the H620 (2 controllers, 1 switch), unit 1 the H621 (7
// controllers, 5 switches); only the H621's picture takes LED states.
// Message thread only.
#pragma once

#include <memory>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/editor/QovJuce_AssignUIGlobalSetting.h"
#include "plugin/editor/QovJuce_AssignUIParam.h"
#include "plugin/editor/QovJuce_MachineUI.h"

class AssignerUnitViews {
public:
  AssignerUnitViews(int unit, Assigner_ParamListener& params, Assigner_GlobalSettingUIListener& switches,
                    Assigner_MachineUIListner& picture);
  ~AssignerUnitViews();

  int getUnit() const { return unit; }
  // Visible: the views become children of the section in their places;
  // hidden: they leave it with empty bounds.
  void show(bool visible, juce::Component& section);
  void refreshLists(const Assigner& assigner);
  void refreshRow(const Assigner& assigner, int controller, int slot);
  void showRealtime(const Assigner& assigner, const RTMInf& info);
  void setSwitchLed(int index, bool state);
  void setLeds(const Assigner_MachineUIListner::LedStates& states);

  QovJuce_AssignUIParam& getParamList() { return *paramList; }
  QovJuce_AssignUIGlobalSetting& getSwitchList() { return *switchList; }
  QovJuce_MachineUI& getPicture() { return *picture; }

private:
  const int unit;
  std::unique_ptr<QovJuce_AssignUIParam> paramList;
  std::unique_ptr<QovJuce_AssignUIGlobalSetting> switchList;
  std::unique_ptr<QovJuce_MachineUI> picture;
};
