/*
 * Starts a section's drag from a drag component placed in screen coordinates, and builds the
 * smaller, fainter image that the amplifier and cabinet drag. startQovDrag keeps the pointer's
 * grip on the component by passing the offset from the pointer to the component's corner.
 * makeSectionDragImage only makes the picture that the caller then hands to startQovDrag.
 */
#include "plugin/editor/QovDragStart.h"

#include "plugin/editor/Qov_DragAndDropComponent.h"

void startQovDrag(juce::DragAndDropContainer& container, const juce::String& description,
                  Qov_DragAndDropComponent& dragComponent, const juce::Image& image,
                  juce::Rectangle<int> boundsOnScreen, juce::Point<int> pointerOnScreen) {
  dragComponent.setBounds(boundsOnScreen);
  // The image's top left relative to the pointer.
  const juce::Point<int> offset = boundsOnScreen.getPosition() - pointerOnScreen;
  // The offset goes only with a valid image: bounds at (100, 50) and the pointer at (130, 60) give
  // (-30, -10). With no image, null lets JUCE place its snapshot itself.
  container.startDragging(description, &dragComponent, juce::ScaledImage(image), false,
                          image.isValid() ? &offset : nullptr);
}

juce::Image makeSectionDragImage(const juce::Image& view) {
  if (!view.isValid()) return {};
  // Half size, rounded down but at least one pixel, so a 1 by 3 view still gives a 1 by 1 image.
  // It starts fully transparent.
  juce::Image image(juce::Image::ARGB, std::max(1, view.getWidth() / 2), std::max(1, view.getHeight() / 2), true);
  {
    // The Graphics is scoped so its drawing is finished before the alphas are scaled below.
    juce::Graphics g(image);
    g.drawImage(view, image.getBounds().toFloat());
  }
  image.multiplyAllAlphas(0.6f);
  return image;
}
