/*
 * Paints the default section look: a grey fill and a black rounded outline inset by four pixels.
 */
#include "plugin/editor/QOVComponent.h"

void QOVComponent::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour::fromRGB(128, 128, 128));
  g.setColour(juce::Colours::black);
  g.drawRoundedRectangle(4.0f, 4.0f, static_cast<float>(getWidth() - 4), static_cast<float>(getHeight() - 4), 4.0f, 2.0f);
}
