// What a controller list's parameter rows ask of the assigner section: the
// range handles, the target's names and step texts, clearing, and the
// instance's controller for the assign drag. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

class EditorControllerLink;

class Assigner_ParamListener {
public:
  virtual ~Assigner_ParamListener() = default;
  // The new minimum (maximum) step value.
  virtual int setMinPos(int controller, int slot, int position, int unit) = 0;
  virtual int setMaxPos(int controller, int slot, int position, int unit) = 0;
  // The catalog name of the target's effect type; empty when none.
  virtual void getTargetName(int chainPos, int kind, juce::String& text) = 0;
  virtual void getStepText(int chainPos, int kind, int param, int step, juce::String& text) = 0;
  virtual void clearTarget(int controller, int slot, int unit) = 0;
  virtual EditorControllerLink& getController() = 0;
};
