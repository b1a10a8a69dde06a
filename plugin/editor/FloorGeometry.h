// The effect floor's arithmetic, apart from drawing: the floor's size for
// a chain, the cable segments between jacks, and the view rectangle's
// moves (magnify, centre, fit, provisional view after a re-layout) and the
// conversion from section to floor-image points. Pure functions of their
// arguments; any thread.
//
// Coordinates: the floor spans W x H; the image holds its content band,
// 668 high, whose top lies at Y0; the panels' signal line is image y 233.
// A section of width or height 0 counts as 878 x 212.
#pragma once

#include <cstdint>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace floorgeometry {

inline constexpr int kSectionWidth = 878;
inline constexpr int kSectionHeight = 212;
inline constexpr int kContentHeight = 668;
inline constexpr int kSignalLine = 233;
inline constexpr int kMinFloorWidth = 2634;
inline constexpr int kCableWidth = 213;
inline constexpr int kJoinedGap = 96;
inline constexpr int kGap = 213;
inline constexpr int kViewHeight = 636;
inline constexpr int kOutputNode = 101;

struct FloorSize {
  int width = kMinFloorWidth;
  int height = 0;
  int y0 = 0;
  int margin = 0;
};
// `sum`: every panel's jack-span width plus its gap to the next.
FloorSize floorSize(int sum);

// A section's size with the 878 x 212 stand-in for a zero side.
juce::Point<int> usableSection(juce::Point<int> section);

// One panel as the cables see it: its position in the image, its jacks'
// x (panel-relative) and the routing of its outputs (at most two kept).
struct CablePanel {
  int x = 0;
  std::vector<int> inputJackX, outputJackX;
  int numOutputs = 0;
  std::int32_t node[2] = {0, 0}, pin[2] = {0, 0}, flag[2] = {0, 0};
};
struct Routing {
  std::int32_t node = 0, pin = 0, flag = 0;
};
// A piece of cable: the set of rows it joins (0 the upper bus, 1 and 2 the
// rows of jacks 0 and 1, 3 the lower bus) and its span in image x.
struct SegmentPlan {
  int fromRow = 0, toRow = 0;
  int x = 0, width = 0;
  bool operator==(const SegmentPlan&) const = default;
};
struct CablePlan {
  int sourcePosition = 0, sourcePin = 0;
  int destinationNode = 0, destinationPin = 0;
  std::vector<SegmentPlan> segments;
};
// Every connected output of the chain input and of each panel; a part that
// needs no existing set (a jack row of a pin other than 0 and 1, or bus to
// the other bus) gets no segment.
std::vector<CablePlan> planCables(const std::vector<CablePanel>& panels, Routing input, int floorWidth);
// Whether rows a and b name a set (both within 0..3, not one bus to the
// other).
bool isCableSet(int fromRow, int toRow);

// After a re-layout: the view that keeps the old one's relative centre and
// signal line place. Without a usable old view: (0, 0, W, H).
juce::Rectangle<int> provisionalView(juce::Rectangle<int> old, int oldFloorWidth, int oldFloorHeight, FloorSize floor,
                                     juce::Point<int> section);
// The first view of a changed chain.
juce::Rectangle<int> firstView(FloorSize floor, juce::Point<int> section);

juce::Rectangle<int> clampIntoFloor(juce::Rectangle<int> view, juce::Point<int> floor);
// The view centred on (cx, cy), enlarged to 1.5 sections when asked, kept
// within the floor.
juce::Rectangle<int> centredView(juce::Rectangle<int> view, int cx, int cy, bool enlarge, juce::Point<int> section,
                                 juce::Point<int> floor);
// d < 0 widens the view by a quarter up to the floor, d > 0 narrows it by a
// fifth down to the section's own size; the line at 74/212 of the view
// stays in place.
juce::Rectangle<int> magnifiedView(juce::Rectangle<int> view, int d, juce::Point<int> section, juce::Point<int> floor);
// The panel's magnified area (floor coordinates, already moved by the
// panel) fitted to the section's aspect and kept within the floor; empty
// when the area is.
juce::Rectangle<int> panelView(juce::Rectangle<int> area, juce::Point<int> section, juce::Point<int> floor);
juce::Rectangle<int> fittedView(juce::Rectangle<int> view, juce::Point<int> section, juce::Point<int> floor);
juce::Rectangle<int> positionedView(juce::Rectangle<int> view, int x, int y, juce::Point<int> floor);
juce::Point<int> viewToImage(juce::Rectangle<int> view, juce::Point<int> sectionPoint, juce::Point<int> section, int y0);
// The animation's steps from `from` to `to`: fractions 0 and 1/3, then `to`.
std::vector<juce::Rectangle<int>> animationSteps(juce::Rectangle<int> from, juce::Rectangle<int> to);

}  // namespace floorgeometry
