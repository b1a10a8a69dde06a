// The cabinet section's arithmetic: the microphone's distance (its
// parameter 1 as 0..16) and back, where the microphone goes when dragged,
// the cabinet fitted into the section's picture, and the part of the
// picture shown for a distance (the nearer, the closer to the cabinet's
// magnify area, along a square law). Pure functions; any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace CabinetView {

inline constexpr int kMaxDistance = 16;
inline constexpr int kMicMargin = 118;

// d = trunc(step x 16 / steps + 0.5), the sum in single precision; 16 when
// there are no steps.
int distanceOfStep(int step, int steps);
// step = trunc(steps x d / 16 + 0.5), the sum in single precision; no limit.
int stepOfDistance(int distance, int steps);

// The step of parameter 2 for a microphone panel dragged to x: its middle
// between the margins of an area that wide, kept within the usable width.
int placeStepAt(int x, int panelWidth, int areaWidth, int steps);

struct Fit {
  juce::Rectangle<int> bounds;       // the cabinet in the picture
  juce::Rectangle<int> magnifyArea;  // the cabinet's centre in the picture
};
// The cabinet's place and centre in its room, scaled by picture width /
// room width in single precision. A room without a positive size keeps them unscaled.
Fit fitCabinet(juce::Rectangle<int> room, juce::Rectangle<int> cabinetInRoom, juce::Rectangle<int> centre, int pictureWidth);

// The part of a picture of that size shown at a distance: the whole picture
// at 16, exactly the area at 0.
juce::Rectangle<int> sourceRect(int pictureWidth, int pictureHeight, juce::Rectangle<int> area, int distance);

}  // namespace CabinetView
