// The audio processor as its controller reaches it: the edited flag, the
// host parameters, the assigner, the open editor, the patch manager, the
// program operations that controller messages and instance events run, and
// the numbered commands, which act on the processor and so are run by it.
// DspMain implements it. Which thread calls what is the caller's rule (see
// InstController).
#pragma once

#include "plugin/core/device/ControlEvent.h"

class ControlEventAssigner;
class InstController;
class InstanceEditor;
class PatchManager;

class InstControllerOwner {
public:
  virtual ~InstControllerOwner() = default;

  virtual bool isPatchEdited() const = 0;
  virtual void setPatchEdited(bool edited) = 0;
  // Command 74: the event's value goes to its host parameter and the host is
  // told.
  virtual void reflectControlToHost(const ControlEvent& event) = 0;
  // The instance's assigner; null before it exists or after it is gone.
  virtual ControlEventAssigner* getControlAssigner() = 0;
  // The instance's open editor, or null.
  virtual InstanceEditor* getInstanceEditor() = 0;
  virtual PatchManager& getPatchManager() = 0;
  virtual void selectProgram(int program) = 0;
  virtual void loadFirstProgram() = 0;
  // The host re-reads program names and parameters.
  virtual void refreshHostDisplay() = 0;
  // Runs numbered command `command` that `controller` was given (see
  // InstCommandDispatcher).
  virtual int runCommand(InstController& controller, int command, int a, int b, void* data) = 0;
};
