#include "plugin/editor/Logo.h"

#include "plugin/editor/EditorArtwork.h"

// Draws the logo picture scaled into an 84 x 39 area at the top left.
Logo::Logo(EditorControllerLink& link) : QOVComponent(link), image(EditorArtwork::image("logo.png")) {}

void Logo::paint(juce::Graphics& g) { g.drawImage(image, 0, 0, 84, 39, 0, 0, image.getWidth(), image.getHeight()); }
