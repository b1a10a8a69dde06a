// The drag item of one assignment row: which controller's slot of which
// unit is being assigned. Dropped on an effect control, the target calls
// assignTo, which binds that control's parameter through the instance's
// assigner (command 67 hands it out).
//
// Threads: the message thread only.
#pragma once

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/editor/Qov_DragAndDropComponent.h"

class NetListItem;

class AssignerDropComponent : public Qov_DragAndDropComponent {
 public:
  // `row` is the drag's source component (not owned); machine 2 means the
  // unit is not identified yet.
  AssignerDropComponent(juce::Component* row, int controllerIndex, int slot, InstCommandDispatcher* controller,
                        int machine = 2);

  // False when there is no assigner or it refused the target.
  bool assignTo(NetListItem* item, int param, bool tap);

  int getControllerIndex() const { return controllerIndex; }
  int getSlot() const { return slot; }
  int getMachine() const { return machine; }

 private:
  int controllerIndex;
  int slot;
  InstCommandDispatcher* controller;
  int machine;
};
