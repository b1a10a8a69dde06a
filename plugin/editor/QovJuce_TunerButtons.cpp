/*
 * Paints both button kinds by stretching one picture over the whole button, and keeps them from
 * taking keyboard focus.
 */
#include "plugin/editor/QovJuce_TunerButtons.h"

namespace {

void drawScaled(juce::Graphics& g, const juce::Image& image, const juce::Component& button) {
  g.drawImage(image, button.getLocalBounds().toFloat());
}

}  // namespace

QovJuce_TunerStepButton::QovJuce_TunerStepButton(const juce::String& name, const juce::Image& normal,
                                                 const juce::Image& pressed)
    : juce::Button(name), normalImage(normal), overImage(normal), pressedImage(pressed) {
  setMouseClickGrabsKeyboardFocus(false);
}

void QovJuce_TunerStepButton::paintButton(juce::Graphics& g, bool over, bool down) {
  drawScaled(g, down ? pressedImage : over ? overImage : normalImage, *this);
}

QovJuce_TunerFlatButton::QovJuce_TunerFlatButton(const juce::String& name, const juce::Image& off, const juce::Image& on)
    : juce::Button(name), offImage(off), onImage(on) {
  setMouseClickGrabsKeyboardFocus(false);
  // Toggling plus a radio group: clicking one flat button lights it and switches the other off.
  setClickingTogglesState(true);
  setRadioGroupId(kRadioGroup);
}

void QovJuce_TunerFlatButton::mouseUp(const juce::MouseEvent& e) {
  // The state is read before the base click handling, because a lit radio button stays lit when
  // clicked.
  const bool wasOn = getToggleState();
  // The base handling notifies listeners, which may delete the button; the safe pointer guards
  // every later access.
  juce::Component::SafePointer<QovJuce_TunerFlatButton> self(this);
  juce::Button::mouseUp(e);
  if (self == nullptr || !wasOn || !getToggleState()) return;
  switchingOff = true;
  setToggleState(false, juce::sendNotification);
  if (self != nullptr) switchingOff = false;
}

void QovJuce_TunerFlatButton::paintButton(juce::Graphics& g, bool, bool) {
  drawScaled(g, getToggleState() ? onImage : offImage, *this);
}
