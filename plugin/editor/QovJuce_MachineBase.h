// A hardware unit as the assigner section shows it: the unit's controller
// list, switch list and picture (owned, made at construction) and how the
// assigner's data reaches them. QovJuce_MachineH620 (the M9v's unit) and
// QovJuce_MachineH621 (the P3.4e's) differ in their counts, their picture and
// whether the picture keeps the assigner's LED states. Message thread only;
// the assigner is read through its copies.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/editor/QovJuce_MachineLists.h"
#include "plugin/editor/QovJuce_MachineUI.h"

class QovJuce_MachineBase {
public:
  using LedStates = Assigner_MachineUIListner::LedStates;

  virtual ~QovJuce_MachineBase();
  QovJuce_MachineBase(const QovJuce_MachineBase&) = delete;
  QovJuce_MachineBase& operator=(const QovJuce_MachineBase&) = delete;

  // 0 the H620, 1 the H621 (the assigner's machine).
  int getUnit() const { return unit; }

  // Both lists from the assigner's copies of this unit.
  void refreshLists(const Assigner& assigner);
  // Row controller x 6 + slot, when the assigner has that entry.
  void refreshRow(const Assigner& assigner, int controller, int slot);
  // A live control event (controller message 13) on the picture.
  virtual void showRealtime(const Assigner& assigner, const RTMInf& info) = 0;
  // Visible: the lists and the picture become children of the section at
  // their places; hidden: removed, with empty bounds.
  void show(bool visible, juce::Component& section);

  // A switch's LED (index -1: every switch); the H620 keeps none.
  virtual void setSwitchLed(int index, bool state) = 0;
  virtual void setLeds(const LedStates& ledStates) = 0;
  // After a target of `controller` was cleared: its switch's LED as the
  // assigner has it. A pedal (controller 0) has no LED, so nothing.
  void showControllerLed(const Assigner& assigner, int controller);

  QovJuce_MachineParamList& getParamList() { return *paramList; }
  QovJuce_MachineSettingList& getSettingList() { return *settingList; }
  QovJuce_MachineUI& getPicture() { return *picture; }

  // Where `show` places the views in the section.
  static juce::Rectangle<int> paramListBounds() { return {50, 35, 251, 128}; }
  static juce::Rectangle<int> settingListBounds() { return {50, 199, 251, 80}; }
  static juce::Rectangle<int> pictureBounds() { return {49, 296, 132, 84}; }

protected:
  QovJuce_MachineBase(int unit, int controllers, int switches, std::unique_ptr<QovJuce_MachineUI> picture,
                      QovJuce_MachineListMaker& lists);

  const std::unique_ptr<QovJuce_MachineUI> picture;

private:
  const int unit;
  const std::unique_ptr<QovJuce_MachineParamList> paramList;
  const std::unique_ptr<QovJuce_MachineSettingList> settingList;
};
