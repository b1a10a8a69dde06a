/*
 * Draws a jack bar's picture and relays its mouse events and jack drops to the listener. Each
 * mouse event is rebuilt with the bar's position added to its position and press point, so the
 * listener works in the parent's coordinates. A drop is passed on only when its description is
 * fromJack.
 */
#include "plugin/editor/IOBar.h"

#include "plugin/editor/QovDragDescriptions.h"

// The floor tells its bars from the trash can by identity, not by name.
IOBar::IOBar() : juce::Component("TrashCan") {}

void IOBar::paint(juce::Graphics& g) {
  // A bar with no picture set draws nothing.
  if (image.isValid()) g.drawImageAt(image, 0, 0);
}

juce::MouseEvent IOBar::inParent(const juce::MouseEvent& event) const {
  // Example: a bar at (900, 0) turns a press at (5, 20) into (905, 20); the other fields are
  // copied unchanged.
  const auto offset = getPosition().toFloat();
  return juce::MouseEvent(event.source, event.position + offset, event.mods, event.pressure, event.orientation,
                          event.rotation, event.tiltX, event.tiltY, event.eventComponent, event.originalComponent,
                          event.eventTime, event.mouseDownPosition + offset, event.mouseDownTime,
                          event.getNumberOfClicks(), event.mouseWasDraggedSinceMouseDown());
}

void IOBar::mouseMove(const juce::MouseEvent& event) {
  if (listener) listener->barMouseMove(this, inParent(event));
}
void IOBar::mouseExit(const juce::MouseEvent& event) {
  if (listener) listener->barMouseExit(this, inParent(event));
}
void IOBar::mouseDown(const juce::MouseEvent& event) {
  if (listener) listener->barMouseDown(this, inParent(event));
}
void IOBar::mouseDrag(const juce::MouseEvent& event) {
  if (listener) listener->barMouseDrag(this, inParent(event));
}
void IOBar::mouseUp(const juce::MouseEvent& event) {
  if (listener) listener->barMouseUp(this, inParent(event));
}

bool IOBar::isInterestedInDragSource(const SourceDetails& details) {
  return details.description.toString() == QovDragDescription::fromJack;
}

void IOBar::itemDropped(const SourceDetails& details) {
  const juce::String description = details.description.toString();
  // Unlike the mouse events, the drop point stays in the bar's own coordinates, and the listener
  // also gets the dragged component.
  if (description == QovDragDescription::fromJack && listener)
    listener->barItemDropped(this, description, details.sourceComponent.get(), details.localPosition);
  // The bar repaints whether or not the listener was told.
  repaint();
}
