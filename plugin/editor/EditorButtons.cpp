/*
 * Builds image-only DrawableButtons with a transparent background that never take keyboard focus.
 * makeOffOnButton creates one and hands it to setOffOnImages; makePushButton sets its normal and
 * pressed pictures itself.
 */
#include "plugin/editor/EditorButtons.h"

void setOffOnImages(juce::DrawableButton& button, const juce::Image& off, const juce::Image& on) {
  juce::DrawableImage offImage, onImage;
  offImage.setImage(off);
  onImage.setImage(on);
  // The slots are normal, over, down and disabled, then the same four for the on state. Off fills
  // normal and down, on fills their on-state pair, and the over and disabled slots stay null.
  button.setImages(&offImage, nullptr, &offImage, nullptr, &onImage, nullptr, &onImage, nullptr);
  button.setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
  button.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
  button.setWantsKeyboardFocus(false);
  button.setMouseClickGrabsKeyboardFocus(false);
}

std::unique_ptr<juce::DrawableButton> makeOffOnButton(const juce::String& name, const juce::Image& off, const juce::Image& on) {
  auto button = std::make_unique<juce::DrawableButton>(name, juce::DrawableButton::ImageRaw);
  setOffOnImages(*button, off, on);
  return button;
}

std::unique_ptr<juce::DrawableButton> makePushButton(const juce::String& name, const juce::Image& normal,
                                                     const juce::Image& pressed) {
  auto button = std::make_unique<juce::DrawableButton>(name, juce::DrawableButton::ImageRaw);
  juce::DrawableImage normalImage, pressedImage;
  normalImage.setImage(normal);
  // An invalid pressed picture falls back to the normal one, so holding the button shows no
  // change.
  pressedImage.setImage(pressed.isValid() ? pressed : normal);
  // Only the normal, over (null) and down slots are given; no on-state pictures are set.
  button->setImages(&normalImage, nullptr, &pressedImage);
  button->setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
  button->setWantsKeyboardFocus(false);
  button->setMouseClickGrabsKeyboardFocus(false);
  return button;
}
