// What a panel control reports to: its panel (TypeUI) or the signal bar.
// Called on the thread that delivers the control's mouse events (the
// message thread).
#pragma once

#include <juce_graphics/juce_graphics.h>

class CtrlBase;

class ListenerCtrlBase {
public:
  virtual ~ListenerCtrlBase() = default;
  // The control's value (or second value) changed through a gesture.
  virtual void valueChanged(CtrlBase* control) = 0;
  // A tap control was pressed.
  virtual void pressed(CtrlBase* control) = 0;
  // A time in seconds was entered on the control.
  virtual void setRealValue(CtrlBase*, double) {}
  // Where the listener sits: rectangular hit areas are relative to it.
  virtual void getOrigin(juce::Rectangle<int>& origin) { origin = {}; }
};
