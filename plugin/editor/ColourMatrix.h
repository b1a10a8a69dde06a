// The warm, brownish tint that sections give their off-screen images while
// the stored patch is shown: a fixed 3 x 3 matrix from red, green and blue
// to red, green and blue, applied in place to the rectangle (0, 0, width,
// height) of an image, alpha left as it is. Each output is the exact sum of
// the single-precision coefficients times the bytes, truncated and limited
// to 255, as extended precision gives it; on JUCE's premultiplied pixels an
// output is also limited to the pixel's alpha, so the pixel stays valid.
//
// Threads: any; it touches only the image it is given (the floor's drawing
// thread tints its own image).
#pragma once

#include <juce_graphics/juce_graphics.h>

void applyColourMatrix(juce::Image& image, int width, int height);
