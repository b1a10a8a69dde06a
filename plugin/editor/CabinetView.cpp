/*
 * Integer geometry for the cabinet section: it converts between parameter steps and a 0..16
 * distance, turns a drag position into a step, scales a room layout to the picture's width and
 * chooses the crop shown for a distance. Rounding adds 0.5 and truncates after narrowing to float.
 * No function keeps state.
 */
#include "plugin/editor/CabinetView.h"

#include <algorithm>
#include <cmath>

#include "plugin/core/foundation/YHelpers.h"

namespace CabinetView {

namespace {

// The narrowing to float makes results follow single precision, and trunc rounds toward zero, so
// negative sums are not floored.
int truncated(double sum) { return static_cast<int>(std::trunc(static_cast<float>(sum))); }

}  // namespace

int distanceOfStep(int step, int steps) {
  if (steps <= 0) return kMaxDistance;
  // Example: step 5 of 8 gives 5 x 16 / 8 + 0.5 = 10.5, truncated to 10.
  return truncated(static_cast<double>(step) * kMaxDistance / steps + 0.5);
}

int stepOfDistance(int distance, int steps) { return truncated(static_cast<double>(steps) * distance / kMaxDistance + 0.5); }

int placeStepAt(int x, int panelWidth, int areaWidth, int steps) {
  const int usable = areaWidth - kMicMargin - kMicMargin;
  if (usable <= 0) return 0;
  // Measures the panel's middle from the left margin. Clamping to usable - 1 keeps the result
  // below steps. Example: area 600 gives usable 364; a 100-wide panel at x 200 gives pos 132, and
  // with 10 steps, 1320 / 364 = step 3.
  const int pos = std::clamp(x + panelWidth / 2 - kMicMargin, 0, usable - 1);
  return steps * pos / usable;
}

Fit fitCabinet(juce::Rectangle<int> room, juce::Rectangle<int> cabinetInRoom, juce::Rectangle<int> centre, int pictureWidth) {
  // A room from a broken archive would give an infinite or negative scale.
  if (room.getWidth() <= 0 || room.getHeight() <= 0) return {cabinetInRoom, centre};
  // Example: room 800 wide and picture 400 give s = 0.5, so a cabinet at (100, 60, 300, 200)
  // becomes (50, 30, 150, 100). Each coordinate is truncated on its own.
  const float s = static_cast<float>(pictureWidth) / static_cast<float>(room.getWidth());
  const auto scaled = [s](juce::Rectangle<int> r) {
    const auto times = [s](int v) { return static_cast<int>(static_cast<float>(v) * s); };
    return juce::Rectangle<int>(times(r.getX()), times(r.getY()), times(r.getWidth()), times(r.getHeight()));
  };
  return {scaled(cabinetInRoom), scaled(centre)};
}

juce::Rectangle<int> sourceRect(int pictureWidth, int pictureHeight, juce::Rectangle<int> area, int distance) {
  const double near = mapCurve(2.0, static_cast<double>(distance) / kMaxDistance, 0.0, 1.0, 0.0, 1.0);
  const float e = 1.0f - static_cast<float>(near);
  const auto part = [e](int v) { return static_cast<int>(std::trunc(static_cast<float>(v) * e)); };
  // Origin and size are scaled separately: e = 1 yields exactly the area, and e = 0 yields the
  // whole picture.
  return {part(area.getX()), part(area.getY()), pictureWidth - part(pictureWidth - area.getWidth()),
          pictureHeight - part(pictureHeight - area.getHeight())};
}

}  // namespace CabinetView
