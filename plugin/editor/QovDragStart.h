// Starting a section's drag on JUCE 7. The sections place their drag
// component in screen coordinates so that the pointer keeps its offset in
// it (the amplifier's image starts at the section's corner, the floor's is
// centred under the pointer in x); JUCE 7 takes that offset as the image's
// offset from the mouse and the image as a ScaledImage. Without an image
// JUCE snapshots the drag component itself.
//
// Threads: the message thread, from a mouse drag.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Qov_DragAndDropComponent;

// Sets the drag component's bounds and starts the container's drag with it
// as the source (no dragging to other windows).
void startQovDrag(juce::DragAndDropContainer& container, const juce::String& description,
                  Qov_DragAndDropComponent& dragComponent, const juce::Image& image,
                  juce::Rectangle<int> boundsOnScreen, juce::Point<int> pointerOnScreen);

// The amplifier's and cabinet's drag image: their rendered view drawn at
// half its size into an image with alpha, every alpha times 0.6. None for
// an invalid view.
juce::Image makeSectionDragImage(const juce::Image& view);
