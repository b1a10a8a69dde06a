// The two lists a unit model owns (the controller list with six rows per
// controller, the switch list with one row per switch), as the model fills
// and places them. The assigner section's list classes implement these; the
// section, which holds the lists' listeners, makes them for each model.
// Message thread only.
#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/assigner/GlobalSettingInfo.h"
#include "plugin/core/patch/AssignInfo.h"

class QovJuce_MachineList {
public:
  virtual ~QovJuce_MachineList() = default;
  // The list as a child of the section.
  virtual juce::Component& listComponent() = 0;
};

class QovJuce_MachineParamList : public QovJuce_MachineList {
public:
  // Row i takes entry i when the counts match, else every row an empty
  // info; then the list repaints.
  virtual void fillAssignInfos(const std::vector<AssignInfo>& infos) = 0;
  // One row takes one entry; then the list repaints.
  virtual void setRowInfo(int row, const AssignInfo& info) = 0;
};

class QovJuce_MachineSettingList : public QovJuce_MachineList {
public:
  // Row i takes entry i.
  virtual void fillGlobalSettings(const std::vector<GlobalSettingInfo>& infos) = 0;
};

class QovJuce_MachineListMaker {
public:
  virtual ~QovJuce_MachineListMaker() = default;
  // `unit` 0 the H620, 1 the H621.
  virtual std::unique_ptr<QovJuce_MachineParamList> makeParamList(int controllers, int unit) = 0;
  virtual std::unique_ptr<QovJuce_MachineSettingList> makeSettingList(int switches, int unit) = 0;
};
