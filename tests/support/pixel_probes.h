// Pixel probes for tests that draw: the colour at a point and the largest
// channel difference between two pictures. Any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace yelt::test {

// The colour of a pixel; transparent outside the image.
juce::Colour pixel(const juce::Image& image, int x, int y);
// The largest difference of any channel between two images of one size
// (256 when the sizes differ).
int largestDifference(const juce::Image& a, const juce::Image& b);
// The largest channel difference between two colours.
int colourDifference(juce::Colour a, juce::Colour b);

}  // namespace yelt::test
