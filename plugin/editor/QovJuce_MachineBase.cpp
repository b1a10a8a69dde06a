/*
 * One unit's view on the assigner: its picture and the two lists that the list maker makes for
 * this unit. It fills the lists from the assigner's infos for the unit, one row or all at once. It
 * places the three views in the section or takes them out, and passes a controller's switch LED
 * state on.
 */
#include "plugin/editor/QovJuce_MachineBase.h"

QovJuce_MachineBase::QovJuce_MachineBase(int machineUnit, int controllers, int switches,
                                         std::unique_ptr<QovJuce_MachineUI> unitPicture,
                                         QovJuce_MachineListMaker& lists)
    : picture(std::move(unitPicture)),
      unit(machineUnit),
      paramList(lists.makeParamList(controllers, machineUnit)),
      settingList(lists.makeSettingList(switches, machineUnit)) {}

QovJuce_MachineBase::~QovJuce_MachineBase() = default;

void QovJuce_MachineBase::refreshLists(const Assigner& assigner) {
  // A full refresh fills both lists from the assigner's current lists for this unit.
  paramList->fillAssignInfos(assigner.getAssignInfos(unit));
  settingList->fillGlobalSettings(assigner.getGlobalSettingInfos(unit));
}

void QovJuce_MachineBase::refreshRow(const Assigner& assigner, int controller, int slot) {
  // An out-of-range slot is ignored. Controller 2, slot 1 maps to row 2 * kSlots + 1.
  if (slot < 0 || slot >= Assigner::kSlots) return;
  const std::vector<AssignInfo> infos = assigner.getAssignInfos(unit);
  const int row = controller * Assigner::kSlots + slot;
  // A row beyond the assigner's list, for instance from a bad controller, is ignored.
  if (row < 0 || row >= static_cast<int>(infos.size())) return;
  paramList->setRowInfo(row, infos[static_cast<std::size_t>(row)]);
}

void QovJuce_MachineBase::show(bool visible, juce::Component& section) {
  const std::pair<juce::Component*, juce::Rectangle<int>> views[] = {
      {&paramList->listComponent(), paramListBounds()},
      {&settingList->listComponent(), settingListBounds()},
      {picture.get(), pictureBounds()},
  };
  for (const auto& [view, bounds] : views) {
    if (visible) {
      // Each view gets its bounds again and is added to the section every time it is shown.
      view->setBounds(bounds);
      section.addAndMakeVisible(*view);
    } else {
      // Hidden views get empty bounds and are detached, but they stay owned here.
      view->setBounds({});
      section.removeChildComponent(view);
    }
  }
}

void QovJuce_MachineBase::showControllerLed(const Assigner& assigner, int controller) {
  // Controllers count from 1 and LEDs from 0, so controller 1 sets LED 0; 0 or less is ignored.
  if (controller < 1) return;
  setSwitchLed(controller - 1, assigner.getSwitchLedState(controller - 1));
}
