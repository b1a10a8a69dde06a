// A foot switch of a unit picture: a button that draws its LED on or off,
// whatever its button state. While the mouse holds it, LED sets from outside
// are ignored, so a held switch stays lit until release.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/Assigner_MachineCtrlListner.h"

class QovJuce_MachineSwitch : public juce::Button {
public:
  QovJuce_MachineSwitch(Assigner_MachineCtrlListner& listener, int index, juce::Image ledOn, juce::Image ledOff);

  void setLed(bool on);
  bool isLedOn() const { return led; }
  bool isHeld() const { return held; }
  int getIndex() const { return index; }

  void mouseDown(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
  Assigner_MachineCtrlListner& listener;
  const int index;
  bool led = false;
  bool held = false;
  const juce::Image ledOnImage;
  const juce::Image ledOffImage;
};
