/*
 * Loads the button's picture once when it is made and keeps the button out of keyboard focus, so
 * clicking it leaves focus where it was.
 */
#include "plugin/editor/QovJuce_PageUD.h"

#include "plugin/editor/EditorArtwork.h"

QovJuce_PageUD::QovJuce_PageUD(const juce::String& name, const juce::String& picture)
    : juce::Button(name), image(EditorArtwork::image(picture)) {
  setSize(26, 30);
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
}

void QovJuce_PageUD::paintButton(juce::Graphics& g, bool, bool down) {
  if (down || !image.isValid()) return;
  g.drawImage(image, juce::Rectangle<float>(0.0f, 0.0f, 27.0f, 31.0f));
}
