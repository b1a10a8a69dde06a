// One view of the effect floor drawn into a buffer of the section's size:
// black, then the floor's background tile under it, the content band's top
// row stretched up over what lies above the band (so cables going up
// continue), and the band itself scaled at medium quality; greyed with the
// editor's colour matrix when the stored patch is shown. A pure drawing
// function; the caller holds whatever guards its images.
#pragma once

#include <juce_graphics/juce_graphics.h>

// view and floor in floor coordinates; the image's top lies at y0.
void renderFloorView(juce::Image& target, juce::Rectangle<int> view, juce::Rectangle<int> floor, int y0,
                     const juce::Image& floorImage, const juce::Image& tile, bool greyed);
