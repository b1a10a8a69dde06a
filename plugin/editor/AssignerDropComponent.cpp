/*
 * Holds one assignment row's drag data and binds a dropped-on control through the assigner the
 * controller hands out.
 */
#include "plugin/editor/AssignerDropComponent.h"

#include "plugin/core/assigner/Assigner.h"

AssignerDropComponent::AssignerDropComponent(juce::Component* row, int controllerIndex, int slot,
                                             InstCommandDispatcher* controller, int machine)
    : controllerIndex(controllerIndex), slot(slot), controller(controller), machine(machine) {
  setSourceComponent(row);
}

bool AssignerDropComponent::assignTo(NetListItem* item, int param, bool tap) {
  if (!controller) return false;
  ControlEventAssigner* found = nullptr;
  controller->dispatchPointerCommand(InstCommand::getAssigner, &found);
  // The command gives a ControlEventAssigner; anything that is not an Assigner answers false.
  auto* assigner = dynamic_cast<Assigner*>(found);
  return assigner && assigner->assignTarget(item, controllerIndex, slot, machine, param, tap);
}
