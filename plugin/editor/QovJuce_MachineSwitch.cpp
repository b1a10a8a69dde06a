/*
 * Draws a picture switch from two LED images and passes presses and releases to the control
 * listener with its index. The held flag shields the LED from outside sets while the mouse is
 * down.
 */
#include "plugin/editor/QovJuce_MachineSwitch.h"

#include <utility>

QovJuce_MachineSwitch::QovJuce_MachineSwitch(Assigner_MachineCtrlListner& ctrlListener, int switchIndex,
                                             juce::Image ledOn, juce::Image ledOff)
    : juce::Button("switch " + juce::String(switchIndex)),
      listener(ctrlListener),
      index(switchIndex),
      ledOnImage(std::move(ledOn)),
      ledOffImage(std::move(ledOff)) {}

void QovJuce_MachineSwitch::setLed(bool on) {
  if (held || led == on) return;
  led = on;
  repaint();
}

// held is set before the listener runs, so any LED it sets during the press is dropped and the
// switch stays lit.
void QovJuce_MachineSwitch::mouseDown(const juce::MouseEvent& event) {
  juce::Button::mouseDown(event);
  held = true;
  led = true;
  repaint();
  listener.switchPressed(index);
}

// held is cleared before the listener runs, so the LED the picture sets in answer to the release
// takes effect.
void QovJuce_MachineSwitch::mouseUp(const juce::MouseEvent& event) {
  juce::Button::mouseUp(event);
  held = false;
  listener.switchReleased(index);
}

void QovJuce_MachineSwitch::paintButton(juce::Graphics& g, bool, bool) {
  g.drawImageAt(led ? ledOnImage : ledOffImage, 0, 0);
}
