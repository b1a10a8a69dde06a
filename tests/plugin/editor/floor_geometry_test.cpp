// The floor's arithmetic as tables: its size for a chain, the first view in
// both section widths, cable segments between jacks, the view's magnify,
// centring, fitting and the animation's steps, and the stand-ins for a
// section or view of zero size.
#include <gtest/gtest.h>

#include "plugin/editor/FloorGeometry.h"
#include "plugin/editor/FloorRequestQueue.h"

namespace {

namespace fg = floorgeometry;
using Rect = juce::Rectangle<int>;
using Segments = std::vector<fg::SegmentPlan>;

// An empty chain's floor is three sections of 878 x 212, so 2634 x 636, and the first view keeps
// the section's shape. For a 561-wide section the view is 636 high and 636 * 561 / 212 = 1683
// wide, centred at (2634 - 1683) / 2 = 475.
TEST(FloorGeometry, SizeAndFirstViewOfAChain) {
  const fg::FloorSize empty = fg::floorSize(0);
  EXPECT_EQ(empty.width, 2634);
  EXPECT_EQ(empty.height, 636);
  EXPECT_EQ(empty.y0, -11);
  EXPECT_EQ(fg::firstView(empty, {878, 212}), Rect(0, 0, 2634, 636));
  EXPECT_EQ(fg::firstView(empty, {561, 212}), Rect(475, 0, 1683, 636));
  EXPECT_EQ(fg::firstView(empty, {0, 0}), Rect(0, 0, 2634, 636)) << "a section of no size counts as 878 x 212";
  // 2000 + 2 * 384 = 2768, with the height kept at the 878:212 ratio; 1866 + 768 = 2634, the width
  // of the empty floor.
  const fg::FloorSize wide = fg::floorSize(2000);
  EXPECT_EQ(wide.width, 2768);
  EXPECT_EQ(wide.margin, 384);
  EXPECT_EQ(wide.height, 2768 * 212 / 878);
  EXPECT_EQ(fg::floorSize(1866).width, 2634);
}

// Builds a panel at `x` with its jacks at the given offsets; `numOutputs` follows the output
// jacks, and each of up to two outputs gets its routing as node, pin and flag.
fg::CablePanel panelAt(int x, std::vector<int> in, std::vector<int> out, fg::Routing first = {}, fg::Routing second = {}) {
  fg::CablePanel panel;
  panel.x = x;
  panel.inputJackX = std::move(in);
  panel.outputJackX = std::move(out);
  panel.numOutputs = static_cast<int>(panel.outputJackX.size());
  panel.node[0] = first.node, panel.pin[0] = first.pin, panel.flag[0] = first.flag;
  panel.node[1] = second.node, panel.pin[1] = second.pin, panel.flag[1] = second.flag;
  return panel;
}

// Each segment is read here as row, row, start x and length. For adjacent panels, the first
// panel's output jack sits at 700 + 206 = 906, so the run to the next panel at 1149 is 1149 - 906
// long.
TEST(FloorGeometry, CableSegmentsBetweenJacks) {
  const int w = 2634;
  struct Case {
    const char* name;
    std::vector<fg::CablePanel> panels;
    fg::Routing input;
    Segments first;  // the segments of the first cable listed
    size_t cables;
  };
  // In the skipping case the target jack is 1600 + 30 = 1630: the run drops over 213, crosses 1630
  // - 906 - 426, then bends in over the last 213.
  const Case cases[] = {
      {"input straight to the output", {}, {101, 0, 0}, {{1, 1, 0, w - 213}, {1, 1, w - 213, 213}}, 1},
      {"input to the output's second pin", {}, {101, 1, 0}, {{1, 1, 0, w - 213}, {1, 2, w - 213, 213}}, 1},
      {"input to panel 1", {panelAt(700, {0}, {206})}, {1, 0, 0}, {{1, 1, 0, 213}, {1, 1, 212, 488}}, 1},
      {"adjacent panels",
       {panelAt(700, {0}, {206}, {2, 0, 0}), panelAt(1149, {0, 40}, {206}, {101, 0, 0})},
       {0, 0, 0},
       {{1, 1, 906, 1149 - 906}},
       2},
      {"a panel skipping the next over the lower bus",
       {panelAt(700, {0}, {206}, {3, 1, 1}), panelAt(1149, {0}, {206}), panelAt(1600, {0, 30}, {206})},
       {0, 0, 0},
       {{1, 3, 906, 213}, {3, 3, 906 + 213, 1630 - 906 - 426}, {3, 2, 1630 - 213, 213}},
       1},
      {"the input skipping panel 1 over the upper bus",
       {panelAt(700, {0}, {206}), panelAt(1149, {0}, {206})},
       {2, 0, 0},
       {{1, 0, 0, 213}, {0, 0, -1 + 213, 1149 + 1 - 426}, {0, 1, 1149 - 213, 213}},
       1},
      {"the last panel to the output", {panelAt(700, {0}, {206}, {101, 0, 0})}, {0, 0, 0},
       {{1, 1, 906, w - 906 - 213}, {1, 1, w - 213, 213}}, 1},
  };
  for (const Case& c : cases) {
    const std::vector<fg::CablePlan> plans = fg::planCables(c.panels, c.input, w);
    ASSERT_EQ(plans.size(), c.cables) << c.name;
    EXPECT_EQ(plans[0].segments, c.first) << c.name;
  }
}

TEST(FloorGeometry, PinsWithoutAJackRowDrawNoSegmentAndUnconnectedOutputsNoCable) {
  const int w = 2634;
  // These pins have no jack row, from -1 down to -2147483647, so only the straight run from 906 to
  // w - 213 is drawn.
  for (int pin : {-1, 2, 5, -2147483647}) {
    const auto plans = fg::planCables({panelAt(700, {0}, {206}, {101, pin, 0})}, {}, w);
    ASSERT_EQ(plans.size(), 1u) << pin;
    // The straight run along the jack's own row stays; the bend to the
    // missing row goes.
    EXPECT_EQ(plans[0].segments, (Segments{{1, 1, 906, w - 906 - 213}})) << pin;
  }
  // A panel whose output routing is left at its default plans no cable at all.
  EXPECT_TRUE(fg::planCables({panelAt(700, {0}, {206})}, {}, w).empty());
  // Of the five pairs checked, only (3, 3) counts as set.
  EXPECT_FALSE(fg::isCableSet(0, 3));
  EXPECT_FALSE(fg::isCableSet(3, 0));
  EXPECT_FALSE(fg::isCableSet(4, 1));
  EXPECT_FALSE(fg::isCableSet(1, -1));
  EXPECT_TRUE(fg::isCableSet(3, 3));
  // A node beyond the chain counts as the output.
  const auto plans = fg::planCables({panelAt(700, {0}, {206}, {7, 0, 0})}, {}, w);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].segments.back(), (fg::SegmentPlan{1, 1, w - 213, 213}));
}

TEST(FloorGeometry, MagnifyStopsAtOneToOneAndAtTheFloor) {
  const juce::Point<int> section{878, 212}, floor{2634, 636};
  Rect view(0, 0, 2634, 636);
  // Twenty steps in stop with the width at most 878 but above 701 (878 * 8 / 10 - 1); another step
  // in leaves the width as it is.
  for (int i = 0; i < 20; ++i) view = fg::magnifiedView(view, +1, section, floor);
  EXPECT_LE(view.getWidth(), 878);
  EXPECT_GT(view.getWidth(), 878 * 8 / 10 - 1);
  const Rect oneToOne = view;
  EXPECT_EQ(fg::magnifiedView(oneToOne, +1, section, floor).getWidth(), oneToOne.getWidth()) << "no closer than 1:1";
  // Twenty steps out come back to exactly the whole floor.
  for (int i = 0; i < 20; ++i) view = fg::magnifiedView(view, -1, section, floor);
  EXPECT_EQ(view, Rect(0, 0, 2634, 636));
  EXPECT_EQ(fg::magnifiedView(Rect(), -1, section, floor), Rect()) << "a view of no size stays unused";
  // The section of no size magnifies as 878 x 212.
  EXPECT_EQ(fg::magnifiedView(Rect(0, 0, 2634, 636), +1, {0, 0}, floor),
            fg::magnifiedView(Rect(0, 0, 2634, 636), +1, section, floor));
}

TEST(FloorGeometry, CentringKeepsTheViewOnTheFloor) {
  const juce::Point<int> section{878, 212}, floor{2634, 636};
  const Rect view(0, 0, 878, 212);
  // 878 x 212 centred on (1000, 300) starts at (1000 - 439, 300 - 106). Near the corners it is
  // clamped to (0, 0) and to (2634 - 878, 636 - 212).
  EXPECT_EQ(fg::centredView(view, 1000, 300, false, section, floor), Rect(561, 194, 878, 212));
  EXPECT_EQ(fg::centredView(view, 10, 10, false, section, floor), Rect(0, 0, 878, 212));
  EXPECT_EQ(fg::centredView(view, 2630, 630, false, section, floor), Rect(2634 - 878, 636 - 212, 878, 212));
  // With the flag set the view grows to 1317 x 318 and is centred the same way: 1000 - 658, 300 -
  // 159.
  EXPECT_EQ(fg::centredView(view, 1000, 300, true, section, floor), Rect(1000 - 658, 300 - 159, 1317, 318));
  // Bigger than the floor: the far edge wins after the near one.
  EXPECT_EQ(fg::centredView(Rect(0, 0, 3000, 700), 1000, 300, false, section, floor).getX(), 2634 - 3000);
  // -50 is clamped to 0, and 9000 to 636 - 212.
  EXPECT_EQ(fg::positionedView(view, -50, 9000, floor), Rect(0, 636 - 212, 878, 212));
  EXPECT_EQ(fg::fittedView(Rect(2000, 0, 1683, 636), {878, 212}, floor), Rect(0, 0, 2634, 636));
  // The section's middle (439, 106) over the whole floor scales by 3 to (1317, 318), and y0 = -11
  // moves y to 329. A section of no size gives the same point as 878 x 212.
  EXPECT_EQ(fg::viewToImage(Rect(0, 0, 2634, 636), {439, 106}, {878, 212}, -11), juce::Point<int>(1317, 329));
  EXPECT_EQ(fg::viewToImage(Rect(0, 0, 2634, 636), {439, 106}, {0, 0}, -11), juce::Point<int>(1317, 329));
  EXPECT_TRUE(fg::panelView(Rect(), section, floor).isEmpty());
  // The panel's 100-pixel height is kept, its width grows to 100 * 878 / 212 = 414, and the
  // rectangle stays centred on x = 680, so x = 680 - 207 = 473.
  EXPECT_EQ(fg::panelView(Rect(600, 150, 160, 100), section, floor), Rect(473, 150, 414, 100));
}

TEST(FloorGeometry, TheAnimationStepsAtZeroAndAThirdThenArrives) {
  // The middle step is a third of the way: 300 / 3 = 100, 90 / 3 = 30, and the width shrinks by
  // (2634 - 1317) / 3 = 439.
  const auto steps = fg::animationSteps(Rect(0, 0, 2634, 636), Rect(300, 90, 1317, 318));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], Rect(0, 0, 2634, 636));
  EXPECT_EQ(steps[1], Rect(100, 30, 2634 - 439, 636 - 106));
  EXPECT_EQ(steps[2], Rect(300, 90, 1317, 318));
}

TEST(FloorRequestQueue, PostsDropQueuedRequestsTheNewOneMakesUselessButNeverTheHead) {
  FloorRequestQueue queue;
  auto* a = reinterpret_cast<TypeUI*>(0x10);
  auto* b = reinterpret_cast<TypeUI*>(0x20);
  const auto types = [&queue] {
    std::vector<int> seen;
    while (auto head = queue.head()) {
      seen.push_back(head->type * 10 + (head->panel ? 1 : 0));
      queue.finishHead();
    }
    return seen;
  };
  // The head (a layout being handled) stays; the queued 0, 1 and 2 go.
  for (int type : {0, 0, 1, 2, 3, 4}) queue.post({type, nullptr, {}, {}});
  queue.post({FloorRequest::layout, nullptr, {}, {}});
  // Each entry is the type times 10 plus 1 for a panel. Head 0 stays, the queued 0, 1 and 2 are
  // dropped, 3 and 4 stay, and the layout is appended as type 0.
  EXPECT_EQ(types(), (std::vector<int>{0, 30, 40, 0}));
  // Controls per panel, null alike; animations replace animations.
  for (TypeUI* panel : {a, b, a, static_cast<TypeUI*>(nullptr), static_cast<TypeUI*>(nullptr)})
    queue.post({FloorRequest::controls, panel, {}, {}});
  queue.post({FloorRequest::animate, nullptr, {}, {}});
  queue.post({FloorRequest::animate, nullptr, {}, {}});
  // The first `a` is the head and stays, so b and the second `a` follow it. The second null
  // replaces the first, and the second animate replaces the first.
  EXPECT_EQ(types(), (std::vector<int>{11, 11, 11, 10, 20}));
  // Types 5 and -1 are refused, and nothing is queued.
  EXPECT_FALSE(queue.post({5, nullptr, {}, {}}));
  EXPECT_FALSE(queue.post({-1, nullptr, {}, {}}));
  EXPECT_EQ(queue.size(), 0);
}

}  // namespace
