/*
 * Reads single pixels, giving transparent black outside the image, and compares colours by their
 * largest per-channel gap; largestDifference takes that gap over every pixel of two images of one
 * size.
 */
#include "tests/support/pixel_probes.h"

#include <algorithm>
#include <cstdlib>

namespace yelt::test {

juce::Colour pixel(const juce::Image& image, int x, int y) {
  if (!image.isValid() || !image.getBounds().contains(x, y)) return juce::Colours::transparentBlack;
  return image.getPixelAt(x, y);
}

int colourDifference(juce::Colour p, juce::Colour q) {
  // For (10, 20, 30, 255) against (12, 15, 30, 255) the channel gaps are 2, 5, 0 and 0, so the
  // result is 5.
  return std::max({std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                   std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha())});
}

int largestDifference(const juce::Image& a, const juce::Image& b) {
  // 256 is above any channel gap, which is at most 255, so images of different sizes fail any
  // tolerance.
  if (a.getBounds() != b.getBounds()) return 256;
  int largest = 0;
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x) largest = std::max(largest, colourDifference(a.getPixelAt(x, y), b.getPixelAt(x, y)));
  return largest;
}

}  // namespace yelt::test
