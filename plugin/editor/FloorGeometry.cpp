/*
 * Integer geometry of the effect floor: floorSize derives its size from a chain's summed width,
 * planCables turns routed outputs into row-to-row segments along image x, and the view functions
 * resize, centre and clamp the visible rectangle against a floor given as (width, height). Wide
 * products are taken in 64 bits and passed through narrow, which clamps to ±2^30 before casting,
 * so huge values saturate. clampAxes fixes the left edge last, so a view wider than the floor ends
 * at x = floor.x - width, below 0.
 */
#include "plugin/editor/FloorGeometry.h"

#include <algorithm>
#include <cmath>

namespace floorgeometry {
namespace {

using Rect = juce::Rectangle<int>;

int narrow(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
}

// Each axis: not before 0, then not past the floor's far edge.
Rect clampAxes(Rect view, juce::Point<int> floor) {
  if (view.getX() < 0) view.setX(0);
  if (view.getRight() > floor.x) view.setX(floor.x - view.getWidth());
  if (view.getY() < 0) view.setY(0);
  if (view.getBottom() > floor.y) view.setY(floor.y - view.getHeight());
  return view;
}

}  // namespace

FloorSize floorSize(int sum) {
  FloorSize size;
  // Example: sum 2000 gives width 2768, margin 384, height 2768*212/878 = 668 and y0 0. Any sum
  // under 1866 keeps the 2634 minimum, whose height 636 is shorter than the 668 band, so y0 is
  // (636-668)*74/212 = -11.
  size.width = std::max(narrow(std::int64_t{sum} + 768), kMinFloorWidth);
  size.margin = (size.width - sum) / 2;
  size.height = narrow(std::int64_t{size.width} * 212 / 878);
  size.y0 = narrow((std::int64_t{size.height} - kContentHeight) * 74 / 212);
  return size;
}

juce::Point<int> usableSection(juce::Point<int> section) {
  return {section.x == 0 ? kSectionWidth : section.x, section.y == 0 ? kSectionHeight : section.y};
}

bool isCableSet(int fromRow, int toRow) {
  if (fromRow < 0 || fromRow > 3 || toRow < 0 || toRow > 3) return false;
  return !(fromRow == 0 && toRow == 3) && !(fromRow == 3 && toRow == 0);
}

namespace {

// Jack rows exist for pins 0 and 1 only.
int jackRow(std::int64_t pin) { return pin == 0 || pin == 1 ? static_cast<int>(pin) + 1 : -1; }

void addSegment(CablePlan& cable, int fromRow, int toRow, std::int64_t x, std::int64_t width) {
  if (isCableSet(fromRow, toRow)) cable.segments.push_back({fromRow, toRow, narrow(x), narrow(width)});
}

}  // namespace

std::vector<CablePlan> planCables(const std::vector<CablePanel>& panels, Routing input, int floorWidth) {
  std::vector<CablePlan> cables;
  const int count = static_cast<int>(panels.size());
  const std::int64_t w = floorWidth;
  // i = -1 is the chain input: one output routed by input, source x 0, plan position 0.
  for (int i = -1; i < count; ++i) {
    const CablePanel* source = i >= 0 ? &panels[static_cast<size_t>(i)] : nullptr;
    const int outputs = source ? std::clamp(source->numOutputs, 0, 2) : 1;
    for (int j = 0; j < outputs; ++j) {
      const std::int32_t node = source ? source->node[j] : input.node;
      const std::int32_t pin = source ? source->pin[j] : input.pin;
      const std::int32_t flag = source ? source->flag[j] : input.flag;
      if (node == 0) continue;
      const int bus = flag ? 3 : 0;
      std::int64_t srcX = 0;
      if (source) {
        const auto jack = static_cast<size_t>(j);
        srcX = std::int64_t{source->x} + (jack < source->outputJackX.size() ? source->outputJackX[jack] : 0);
      }
      // Nodes 1..count name panels, 1-based; any other node ends at the floor's right edge w.
      const bool namesPanel = node >= 1 && node <= count;
      std::int64_t dstX = w;
      if (namesPanel) {
        const CablePanel& destination = panels[static_cast<size_t>(node - 1)];
        const bool hasJack = pin >= 0 && static_cast<size_t>(pin) < destination.inputJackX.size();
        dstX = std::int64_t{destination.x} + (hasJack ? destination.inputJackX[static_cast<size_t>(pin)] : 0);
      }
      CablePlan cable{i + 1, j, node, pin, {}};
      const int from = jackRow(j), to = jackRow(pin);
      // A cable is direct when the source is the last panel or feeds the next one (its position is
      // i+1). An output-bound cable runs along its own row and turns at w - kCableWidth; the input
      // feeding panel 1 turns at x 0 and runs on from 212; otherwise one piece joins the two rows.
      if (i == count - 1 || node == i + 2) {
        if (!namesPanel) {
          addSegment(cable, from, from, srcX, w - srcX - kCableWidth);
          addSegment(cable, from, to, w - kCableWidth, kCableWidth);
        } else if (i == -1) {
          addSegment(cable, 1, to, 0, kCableWidth);
          addSegment(cable, to, to, 212, dstX - 212);
        } else {
          addSegment(cable, from, to, srcX, dstX - srcX);
        }
      } else {
        // Otherwise the cable goes via a bus (the lower one when flag is set): turn, run, turn.
        // Example: panel 1 to panel 3 of 3, srcX 700, dstX 2300, flag 0, pins 0 and 0 give
        // (1,0,700,213), (0,0,913,1174), (0,1,2087,213). For the input, s is one less, so its bus
        // run starts a pixel earlier.
        const std::int64_t s = i == -1 ? srcX - 1 : srcX;
        addSegment(cable, from, bus, srcX, kCableWidth);
        addSegment(cable, bus, bus, s + kCableWidth, dstX - s - 2 * kCableWidth);
        addSegment(cable, bus, to, dstX - kCableWidth, kCableWidth);
      }
      cables.push_back(std::move(cable));
    }
  }
  return cables;
}

juce::Rectangle<int> firstView(FloorSize floor, juce::Point<int> section) {
  section = usableSection(section);
  // Default section on the minimum floor: width 2634, x 0, y = -11 + 233 - 222 = 0, so the view is
  // the whole 2634 x 636 floor.
  const int width = narrow(std::int64_t{3} * section.x);
  const int height = kViewHeight;
  const int y = floor.y0 + kSignalLine - height * 74 / 212;
  return {(floor.width - width) / 2, y, width, height};
}

juce::Rectangle<int> provisionalView(juce::Rectangle<int> old, int oldFloorWidth, int oldFloorHeight, FloorSize floor,
                                     juce::Point<int> section) {
  if (old.isEmpty() || oldFloorWidth <= 0) return {0, 0, floor.width, floor.height};
  section = usableSection(section);
  const int oldY0 = narrow((std::int64_t{oldFloorHeight} - kContentHeight) * 74 / 212);
  // r is how far down the old view, as a fraction of its height, the old signal line lay.
  const double r = static_cast<double>(oldY0 + kSignalLine - old.getY()) / old.getHeight();
  std::int64_t x = old.getX(), y = old.getY(), width = old.getWidth(), height = old.getHeight();
  if (width > floor.width) {
    width = floor.width;
    height = std::int64_t{floor.width} * 212 / section.x;
    x = 0;
    y = (floor.height - height) / 2;
  }
  if (height > floor.height) {
    width = std::int64_t{section.x} * floor.height / 212;
    height = floor.height;
    x = (floor.width - width) / 2;
    y = 0;
  }
  // Keeps the centre at the same fraction of the floor width; x is the old left edge unless a
  // shrink above reset it. Example: centre 1378 on a 4000-wide floor now 3000 wide, width 1756:
  // 1378*3000/4000 = 1033, so x = 155.
  x = (width / 2 + x) * floor.width / oldFloorWidth - width / 2;
  y = floor.y0 + kSignalLine - static_cast<std::int64_t>(std::trunc(r * static_cast<double>(height)));
  x = std::max<std::int64_t>(0, std::min<std::int64_t>(x, floor.width - width));
  y = std::max<std::int64_t>(0, std::min<std::int64_t>(y, floor.height - height));
  return {narrow(x), narrow(y), narrow(width), narrow(height)};
}

juce::Rectangle<int> clampIntoFloor(juce::Rectangle<int> view, juce::Point<int> floor) { return clampAxes(view, floor); }

juce::Rectangle<int> centredView(juce::Rectangle<int> view, int cx, int cy, bool enlarge, juce::Point<int> section,
                                 juce::Point<int> floor) {
  if (enlarge) {
    section = usableSection(section);
    view.setSize(section.x * 3 / 2, section.y * 3 / 2);
  }
  view.setPosition(cx - view.getWidth() / 2, cy - view.getHeight() / 2);
  return clampAxes(view, floor);
}

juce::Rectangle<int> magnifiedView(juce::Rectangle<int> view, int d, juce::Point<int> section, juce::Point<int> floor) {
  section = usableSection(section);
  const Rect old = view;
  if (old.isEmpty()) return old;
  std::int64_t width = view.getWidth(), height = view.getHeight();
  if (d < 0) {
    width = static_cast<std::int64_t>(std::trunc(static_cast<double>(width) * 1.25));
    height = width * 212 / section.x;
    if (width > floor.x) {
      height = std::int64_t{floor.x} * height / width;
      width = floor.x;
    }
    if (height > floor.y && height > 0) {
      width = std::int64_t{floor.y} * width / height;
      height = floor.y;
    }
  } else if (d > 0 && width > section.x) {
    width = static_cast<std::int64_t>(std::trunc(static_cast<double>(width) * 0.8));
    height = static_cast<std::int64_t>(std::trunc(static_cast<double>(height) * 0.8));
  }
  // A height within 1% of the floor's, or above it, snaps to the full floor height, with width
  // following the section's aspect.
  if (height > 0 && static_cast<double>(floor.y) / static_cast<double>(height) < 1.01) {
    height = floor.y;
    width = std::int64_t{floor.y} * section.x / section.y;
  }
  if (width <= 0 || height <= 0) return old;
  const Rect sized = old.withSize(narrow(width), narrow(height));
  const int cx = old.getX() + old.getWidth() / 2;
  // Keeps the point 74/212 down the view fixed. Example: (0,0,878,212) widened to 1097 x 264 on a
  // large floor gives cy = 132 + 74 + 0 - 92 = 114, so the top would be -18 and is clamped to 0.
  const int cy = sized.getHeight() / 2 + old.getHeight() * 74 / 212 + old.getY() - sized.getHeight() * 74 / 212;
  return centredView(sized, cx, cy, false, section, floor);
}

juce::Rectangle<int> panelView(juce::Rectangle<int> area, juce::Point<int> section, juce::Point<int> floor) {
  if (area.isEmpty()) return {};
  section = usableSection(section);
  const double l = static_cast<double>(section.x) / section.y;
  const double ratio = static_cast<double>(area.getWidth()) / area.getHeight();
  // An area narrower than the section's aspect widens about its centre; a wider one grows in
  // height, with its top moved up by half the new height. Either way, a result larger than the
  // floor becomes a floor-high view of the section's aspect.
  if (ratio < l) {
    const int cx = area.getCentreX();
    area.setWidth(static_cast<int>(std::trunc(l * area.getHeight())));
    area.setX(cx - area.getWidth() / 2);
  } else if (ratio > l) {
    area.setHeight(static_cast<int>(std::trunc(area.getWidth() / l)));
    area.setY(area.getY() - area.getHeight() / 2);
  }
  if (area.getWidth() > floor.x || area.getHeight() > floor.y)
    area.setSize(static_cast<int>(std::trunc(l * floor.y)), floor.y);
  return clampAxes(area, floor);
}

juce::Rectangle<int> fittedView(juce::Rectangle<int> view, juce::Point<int> section, juce::Point<int> floor) {
  section = usableSection(section);
  // Width is re-derived from the height; only x is clamped, and y is left as given.
  view.setWidth(narrow(std::int64_t{section.x} * view.getHeight() / section.y));
  if (view.getX() < 0) view.setX(0);
  if (view.getRight() > floor.x) view.setX(floor.x - view.getWidth());
  return view;
}

juce::Rectangle<int> positionedView(juce::Rectangle<int> view, int x, int y, juce::Point<int> floor) {
  // Max comes before min, so a view larger than the floor gets floor size minus its own size,
  // below 0.
  x = std::min(std::max(x, 0), floor.x - view.getWidth());
  y = std::min(std::max(y, 0), floor.y - view.getHeight());
  return view.withPosition(x, y);
}

juce::Point<int> viewToImage(juce::Rectangle<int> view, juce::Point<int> point, juce::Point<int> section, int y0) {
  section = usableSection(section);
  // Example: view (1000,50,1756,424), point (439,106), default section, y0 -11 gives (1878, 273).
  return {narrow(view.getX() + std::int64_t{view.getWidth()} * point.x / section.x),
          narrow(view.getY() + std::int64_t{view.getHeight()} * point.y / section.y - y0)};
}

std::vector<juce::Rectangle<int>> animationSteps(juce::Rectangle<int> from, juce::Rectangle<int> to) {
  const auto step = [&](double f) {
    const auto part = [f](int a, int b) { return a + static_cast<int>(std::trunc(f * (b - a))); };
    return Rect(part(from.getX(), to.getX()), part(from.getY(), to.getY()), part(from.getWidth(), to.getWidth()),
                part(from.getHeight(), to.getHeight()));
  };
  // Each part truncates toward zero: x going from 0 to 100 gives 0, 33, 100.
  return {step(0.0), step(1.0 / 3.0), to};
}

}  // namespace floorgeometry
