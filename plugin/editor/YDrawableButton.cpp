/*
 * Forwards a mouse exit to the exit listener, shifted by the button's position within its parent,
 * before the base handling.
 */
#include "plugin/editor/YDrawableButton.h"

void YDrawableButton::mouseExit(const juce::MouseEvent& event) {
  if (exitListener) {
    const auto moved = event.withNewPosition(event.position + getPosition().toFloat());
    exitListener->buttonMouseExit(this, moved);
  }
  juce::DrawableButton::mouseExit(event);
}
