// The instance controller as the editor and its sections reach it: the
// numbered commands, the controller messages and the editor's two flags.
// The real controller implements it; editor tests use a scripted fake.
// Message thread, except what InstCommandDispatcher and sendInstContMes
// allow elsewhere.
#pragma once

#include "plugin/core/controller/InstCommandDispatcher.h"

class InstContMesBase;

class EditorControllerLink : public InstCommandDispatcher {
public:
  // Delivers a controller message (owned from here on).
  virtual void sendInstContMes(InstContMesBase* message) = 0;
  // Set when the editor is built, cleared first when it goes.
  virtual void setEditorOpen(bool open) = 0;
  // Follows the editor's visible page.
  virtual void setTunerPageShown(bool shown) = 0;
};
