/*
 * Builds one unit's controller list, switch list and picture, picking H621 or H620 forms by unit.
 * It places those views into the section or takes them out, and passes the assigner's data on to
 * them.
 */
#include "plugin/editor/AssignerUnitViews.h"

AssignerUnitViews::AssignerUnitViews(int unit_, Assigner_ParamListener& params,
                                     Assigner_GlobalSettingUIListener& switches, Assigner_MachineUIListner& section)
    : unit(unit_) {
  // Only unit 1 gets the H621 forms; every other unit gets the H620 forms.
  const bool h621 = unit == 1;
  paramList = std::make_unique<QovJuce_AssignUIParam>(
      params, h621 ? Assigner::kH621Controllers : Assigner::kH620Controllers, unit);
  // The H621 list has five switches and the H620 list has one.
  switchList = std::make_unique<QovJuce_AssignUIGlobalSetting>(switches, h621 ? 5 : 1, unit);
  if (h621)
    picture = std::make_unique<QovJuce_MachineUI_H621>(section);
  else
    picture = std::make_unique<QovJuce_MachineUI_H620>(section);
}

AssignerUnitViews::~AssignerUnitViews() = default;

void AssignerUnitViews::show(bool visible, juce::Component& section) {
  juce::Component* views[] = {paramList.get(), switchList.get(), picture.get()};
  // These places are fixed in the section's coordinates, one for each of the three views in order.
  const juce::Rectangle<int> places[] = {{50, 35, 251, 128}, {50, 199, 251, 80}, {49, 296, 132, 84}};
  for (int i = 0; i < 3; ++i) {
    if (visible) {
      views[i]->setBounds(places[i]);
      section.addAndMakeVisible(views[i]);
    } else {
      // A hidden view gets empty bounds before it leaves the section.
      views[i]->setBounds({});
      section.removeChildComponent(views[i]);
    }
  }
}

void AssignerUnitViews::refreshLists(const Assigner& assigner) {
  paramList->fill(assigner.getAssignInfos(unit));
  // Only the parameter list is repainted here; the switch list is just refilled.
  paramList->repaint();
  switchList->fill(assigner.getGlobalSettingInfos(unit));
}

void AssignerUnitViews::refreshRow(const Assigner& assigner, int controller, int slot) {
  paramList->fillRow(assigner.getAssignInfos(unit), controller, slot);
}

void AssignerUnitViews::showRealtime(const Assigner& assigner, const RTMInf& info) {
  std::optional<Assigner_MachineUIListner::LedStates> states;
  // The H621's picture gets the assigner's LED states; any other unit's picture gets none.
  if (unit == 1) states = assigner.getLedStates();
  picture->showRealtime(info, states);
}

void AssignerUnitViews::setSwitchLed(int index, bool state) {
  if (unit == 1) picture->setSwitchLed(index, state);
}

void AssignerUnitViews::setLeds(const Assigner_MachineUIListner::LedStates& states) {
  if (unit != 1) return;
  // Each LED index from 0 to the array's size is set in turn.
  for (int i = 0; i < static_cast<int>(states.size()); ++i) picture->setSwitchLed(i, states[static_cast<std::size_t>(i)]);
}
