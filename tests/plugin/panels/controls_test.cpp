// The panel controls' frames, hit tests and mouse behaviours, built from
// descriptions without an item and reporting to a recording listener.

#include <climits>

#include <gtest/gtest.h>

#include "plugin/core/panels/KeyCtrlBase.h"
#include "plugin/core/panels/YSlider.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/panels/panels_test_support.h"

namespace {

using namespace paneltest;

// One knob drag: the step count and starting value, the modifiers held throughout, how far the
// mouse rises (negative moves it down) and the value expected after release.
struct KnobDrag {
  const char* what;
  int steps;
  int start;
  juce::ModifierKeys mods;
  int pixelsUp;
  int expected;
};

TEST(Knob, DragsVerticallyAndFinelyWithShift) {
  // A full drag of 150 pixels spans all steps, so 300 steps move 2 per pixel and a million steps
  // over 100 pixels give 1000000 × 100 / 150 = 666666, while 14 pixels down on 10 steps is under
  // one step and leaves the value at 5.
  const KnobDrag cases[] = {
      {"300 steps over 150 pixels", 300, 0, kLeft, 150, 300},
      {"clamped at the top", 300, 100, kLeft, 150, 300},
      {"down below 0 is clamped", 300, 20, kLeft, -150, 0},
      {"integer arithmetic rounds toward the anchor", 10, 5, kLeft, -14, 5},
      {"fine with 300 steps: d = 1", 300, 0, kShiftLeft, 150, 150},
      {"fine with 10 steps: d = 32", 10, 0, kShiftLeft, 150, 4},
      {"a million steps do not overflow", 1000000, 0, kLeft, 100, 666666},
  };
  for (const KnobDrag& c : cases) {
    RecordingListener listener;
    auto knob = build(described("Knob", c.steps, c.start), &listener);
    down(*knob, 20, 200, c.mods);
    drag(*knob, 20, 200 - c.pixelsUp, c.mods);
    up(*knob, 20, 200 - c.pixelsUp, c.mods);
    EXPECT_EQ(knob->getValue(), c.expected) << c.what;
    // Exactly one report when the value changed and none when it ended where it began, as in the
    // 10-step case that stays at 5.
    EXPECT_EQ(listener.values.size(), c.expected != c.start ? 1u : 0u) << c.what;
  }
}

// Each change of shift during a drag moves the anchor to the current mouse position and value, so
// pixels already travelled in one mode are not applied again in the other, and only the three real
// changes reach the listener.
TEST(Knob, AShiftChangeMidDragReanchorsWithoutChangingTheValue) {
  RecordingListener listener;
  auto knob = build(described("Knob", 300, 0), &listener);
  down(*knob, 20, 100);
  drag(*knob, 20, 85);  // 15 pixels: 30 steps
  EXPECT_EQ(knob->getValue(), 30);
  drag(*knob, 20, 70, kShiftLeft);  // shift pressed: re-anchor only
  EXPECT_EQ(knob->getValue(), 30);
  drag(*knob, 20, 60, kShiftLeft);  // 10 fine pixels from the new anchor
  EXPECT_EQ(knob->getValue(), 40);
  drag(*knob, 20, 50);  // shift released: re-anchor again
  EXPECT_EQ(knob->getValue(), 40);
  drag(*knob, 20, 45);
  EXPECT_EQ(knob->getValue(), 50);
  EXPECT_EQ(listener.values, (std::vector<int>{30, 40, 50}));
}

TEST(Knob, CtrlClickResetsOnlyWhereTheDescriptionAllowsAndOnlyWithTheLeftButton) {
  // With initWhenCtrlClick a ctrl-click jumps from 200 to the default 150 and reports once, and
  // without it nothing changes; after the loop a right-button drag of 100 pixels, 200 steps with
  // the left button, leaves 200 and reports nothing.
  for (bool allowed : {true, false}) {
    RecordingListener listener;
    ControlDescription s = described("Knob", 300, 200);
    s.defaultStep = 150;
    s.initWhenCtrlClick = allowed;
    auto knob = build(s, &listener);
    click(*knob, 20, 20, kCtrlLeft);
    EXPECT_EQ(knob->getValue(), allowed ? 150 : 200);
    EXPECT_EQ(listener.values.size(), allowed ? 1u : 0u);
  }
  RecordingListener listener;
  auto knob = build(described("Knob", 300, 200), &listener);
  down(*knob, 20, 100, kRight);
  drag(*knob, 20, 0, kRight);
  EXPECT_EQ(knob->getValue(), 200);
  EXPECT_TRUE(listener.values.empty());
}

struct FrameCase {
  const char* what;
  ControlDescription control;
  std::vector<std::pair<int, std::int64_t>> valueAndFrame;
};

// Takes the description by value, so each case edits its own copy of what described returned.
ControlDescription with(ControlDescription s, void (*change)(ControlDescription&)) {
  change(s);
  return s;
}

TEST(Controls, ShowTheFrameOfTheirState) {
  // Knob and picture frames scale the value onto 0..Max-1: 150 of 300 on a knob's 49 frames shows
  // 150 × 48 / 300 = 24, and with Max INT_MAX the full value shows INT_MAX - 1; the led slider's
  // expected frame needs std::int64_t because 1000001 × 1000000 exceeds int.
  const FrameCase cases[] = {
      {"knob of 49 frames", described("Knob", 300), {{0, 0}, {150, 24}, {300, 48}}},
      {"knob with Max 11", with(described("Knob", 10), [](ControlDescription& s) { s.max = 11; }), {{3, 3}, {10, 10}}},
      {"Max 0 gives frame 0", with(described("Knob", 10), [](ControlDescription& s) { s.max = 0; }), {{0, 0}, {5, 0}, {10, 0}}},
      {"a huge Max does not overflow", with(described("ImgPrm", 1000000), [](ControlDescription& s) { s.max = INT_MAX; }),
       {{1000000, INT_MAX - 1}}},
      {"no steps: frame 0", described("Knob", 0), {{5, 0}}},
      {"lamp lit whenever above 0", with(described("Led", 10), [](ControlDescription& s) { s.onIfNotMin = 1; }),
       {{0, 0}, {1, 1}, {5, 1}, {10, 1}}},
      {"lamp lit only at the top", described("Led", 10), {{0, 0}, {1, 0}, {9, 0}, {10, 1}}},
      {"toggle lamp of step 2", with(described("LedT", 3), [](ControlDescription& s) { s.paramOfIndex = 2; }), {{1, 0}, {2, 1}, {3, 0}}},
      {"led slider counts the lamp", with(described("LedSlider", 1000000), [](ControlDescription& s) {
         s.height = 110;
         s.slHeight = 10;
         s.param2Index = 3;
         s.steps2 = 1000000;
         s.value2 = 1000000;
       }),
       {{1000000, 99 + std::int64_t{1000001} * 1000000}}},
  };
  for (const FrameCase& c : cases) {
    auto control = build(c.control);
    ASSERT_NE(control, nullptr) << c.what;
    for (auto [value, frame] : c.valueAndFrame) {
      control->setValue(value);
      EXPECT_EQ(control->shownFrame(), frame) << c.what << " at value " << value;
    }
  }
}

struct IncCase {
  int delta, steps, start, expected;
};

TEST(IncKey, AddsItsDeltaAndWrapsBothWays) {
  // Overshooting the top lands on 0 and undershooting 0 lands on steps, rather than wrapping by
  // remainder: 999999 + 2000000000 on 1000000 steps gives 0, not 997999, and INT_MAX + INT_MAX,
  // which would overflow int, also gives 0.
  const IncCase cases[] = {
      {-1, 10, 0, 10}, {1, 10, 10, 0}, {3, 10, 2, 5}, {2000000000, 1000000, 999999, 0}, {INT_MIN, 10, 0, 10}, {INT_MAX, INT_MAX, INT_MAX, 0},
  };
  for (const IncCase& c : cases) {
    RecordingListener listener;
    ControlDescription s = described("IncKey", c.steps, c.start);
    s.delta = c.delta;
    auto key = build(s, &listener);
    down(*key, 15, 15);
    // While pressed the key shows frame 1, or 0 when it has no steps; the value changes only on
    // release, which reports exactly once.
    EXPECT_EQ(key->shownFrame(), c.steps > 0 ? 1 : 0);
    up(*key, 15, 15);
    EXPECT_EQ(key->getValue(), c.expected) << "delta " << c.delta << " from " << c.start;
    EXPECT_EQ(listener.values, std::vector<int>{c.expected});
    EXPECT_EQ(key->shownFrame(), 0);
  }
}

// A press shows frame 1; letting go outside clears the frame without toggling, and a release with
// no press before it reports nothing.
TEST(FootSW, TogglesOnAReleaseInsideOnly) {
  RecordingListener listener;
  auto foot = build(described("PushKey", 1), &listener);
  down(*foot, 15, 15);
  EXPECT_EQ(foot->shownFrame(), 1);
  up(*foot, 100, 100);  // released outside
  EXPECT_EQ(foot->getValue(), 0);
  EXPECT_EQ(foot->shownFrame(), 0);
  click(*foot, 15, 15);
  EXPECT_EQ(foot->getValue(), 1);
  click(*foot, 15, 15);
  EXPECT_EQ(foot->getValue(), 0);
  EXPECT_EQ(listener.values, (std::vector<int>{1, 0}));
  up(*foot, 15, 15);  // a release without a press
  EXPECT_EQ(listener.values.size(), 2u);
}

TEST(ImgKeyAndToggle, StepAndSelectAndCtrlClickRestoresTheDefault) {
  RecordingListener listener;
  // Each click moves one step up and wraps to 0 past the last step, so from 1 the two clicks
  // report 2 and then 0.
  ControlDescription s = described("ImgKey", 2, 1);
  s.defaultStep = 0;
  s.initWhenCtrlClick = true;
  auto key = build(s, &listener);
  click(*key, 15, 15);
  click(*key, 15, 15);  // past the last step: 0
  EXPECT_EQ(listener.values, (std::vector<int>{2, 0}));
  key->setValue(2);
  click(*key, 15, 15, kCtrlLeft);  // the default, not a step past it
  EXPECT_EQ(key->getValue(), 0);

  RecordingListener toggleListener;
  // A toggle selects its own ParamOfIndex step on a click, here 2, and shows frame 1 only while
  // the value equals it; ctrl-click restores defaultStep 1.
  ControlDescription t = described("Toggle", 3, 0);
  t.paramOfIndex = 2;
  t.defaultStep = 1;
  t.initWhenCtrlClick = true;
  auto toggle = build(t, &toggleListener);
  EXPECT_EQ(toggle->shownFrame(), 0);
  click(*toggle, 15, 15);
  EXPECT_EQ(toggle->getValue(), 2);
  EXPECT_EQ(toggle->shownFrame(), 1);
  click(*toggle, 15, 15, kCtrlLeft);
  EXPECT_EQ(toggle->getValue(), 1);
  EXPECT_EQ(toggleListener.values, (std::vector<int>{2, 1}));
}

TEST(YTap, APressInsideReportsATap) {
  RecordingListener listener;
  auto tap = build(described("Tap", 300), &listener);
  // A press at (50, 50) lies outside the described control and is not counted; a press inside
  // counts once and shows frame 1 until release, with no value reported.
  down(*tap, 50, 50);
  EXPECT_EQ(listener.presses, 0);
  down(*tap, 15, 15);
  EXPECT_EQ(listener.presses, 1);
  EXPECT_EQ(tap->shownFrame(), 1);
  up(*tap, 15, 15);
  EXPECT_EQ(tap->shownFrame(), 0);
  EXPECT_TRUE(listener.values.empty());
}

TEST(DisplayOnlyControls, TakeNoMouseInput) {
  // Led, ImgPrm and LedT are built disabled, and clicks or drags leave the value at 3 with nothing
  // reported; an unknown type name such as Dial builds nothing.
  for (const char* type : {"Led", "ImgPrm", "LedT"}) {
    RecordingListener listener;
    auto control = build(described(type, 10, 3), &listener);
    EXPECT_FALSE(control->isEnabled()) << type;
    click(*control, 15, 15);
    down(*control, 15, 15);
    drag(*control, 15, 0);
    EXPECT_EQ(control->getValue(), 3) << type;
    EXPECT_TRUE(listener.values.empty()) << type;
  }
  EXPECT_EQ(build(described("Dial", 10)), nullptr);
}

TEST(YSlider, DragsToTheMouseAndTheKnobFollowsTheValue) {
  RecordingListener listener;
  ControlDescription s = described("Slider", 100, 0);
  s.height = 110;  // travel 110 - 10 - 1 = 99
  s.slHeight = 10;
  auto control = build(s, &listener);
  auto& slider = static_cast<YSlider&>(*control);
  EXPECT_EQ(slider.travel(), 99);
  // p = 10/2 + 10 + 99 - y
  const std::pair<int, int> yAndValue[] = {{114, 0}, {15, 100}, {64, 50}, {-500, 100}, {500, 0}};
  // From the formula, y 114 gives p 0 and value 0, y 15 gives p 99 and the full 100, and y 64
  // gives p 50 and 50 × 100 / 99 truncated to 50; y beyond either end clamps.
  down(slider, 15, 60);
  for (auto [y, value] : yAndValue) {
    drag(slider, 15, y);
    EXPECT_EQ(slider.getValue(), value) << "at y " << y;
    EXPECT_EQ(slider.shownFrame(), std::int64_t{value} * 99 / 100);
  }
  up(slider, 15, 500);
  // With shift the slider moves relative to the press instead of jumping to the mouse: 40 pixels
  // up at 4 pixels per step gives 10, where jumping to y 60 would give 54.
  down(slider, 15, 100, kShiftLeft);  // fine: 100 steps, d = 4
  drag(slider, 15, 60, kShiftLeft);
  EXPECT_EQ(slider.getValue(), 10);
}

TEST(YSlider, AKnobAsTallAsTheSliderHasNoTravel) {
  // A height of 10 or 5 with a 10-pixel knob leaves no travel, so drags change nothing, the frame
  // stays 0 and nothing is reported.
  for (int height : {10, 5}) {
    RecordingListener listener;
    ControlDescription s = described("Slider", 100, 40);
    s.height = height;
    s.slHeight = 10;
    auto control = build(s, &listener);
    down(*control, 15, 15);
    drag(*control, 15, 0);
    drag(*control, 15, 300);
    EXPECT_EQ(control->getValue(), 40);
    EXPECT_EQ(control->shownFrame(), 0);
    EXPECT_TRUE(listener.values.empty());
  }
}

TEST(HitTest, CirclesShareTheCentreAndRectanglesFollowTheListener) {
  RecordingListener listener;
  listener.origin = {100, 50, 400, 300};
  ControlDescription s = described("Knob", 10);
  s.x = 240;
  s.y = 20;
  s.width = s.height = 32;
  s.centreX = s.centreY = 16;
  // Two circles of radius 5 and 12 sit on the centre (240 + 16, 20 + 16) unshifted by the
  // listener's origin; a point counts if it is in any circle, a distance of exactly 12 included,
  // and the corner (241, 21) misses because hit areas replace the control's own rectangle.
  s.hitAreas = {{true, 0, 0, 0, 0, 5}, {true, 0, 0, 0, 0, 12}};
  auto circles = build(s, &listener);
  EXPECT_TRUE(circles->hitTest(256, 36));
  EXPECT_TRUE(circles->hitTest(266, 36));   // 10 away: inside the larger circle
  EXPECT_TRUE(circles->hitTest(256, 48));   // 12 away: on it
  EXPECT_FALSE(circles->hitTest(256, 49));  // 13 away
  EXPECT_FALSE(circles->hitTest(241, 21));  // in the rectangle's corner only

  ControlDescription r = described("Knob", 10);
  // The rectangle at (280, 20) is offset by the listener's origin (100, 50) to cover 380..389 by
  // 70..79, both ends included, so the unshifted spot and the control's own bounds miss.
  r.hitAreas = {{false, 280, 20, 10, 10, 0}};
  auto rect = build(r, &listener);
  EXPECT_TRUE(rect->hitTest(380, 70));
  EXPECT_TRUE(rect->hitTest(389, 79));
  EXPECT_FALSE(rect->hitTest(285, 25));
  EXPECT_FALSE(rect->hitTest(15, 15));  // its own rectangle no longer counts

  ControlDescription plain = described("Knob", 10);
  plain.x = INT_MAX;  // from an archive: kept on screen
  plain.width = INT_MAX;
  // Position and width both at INT_MAX must not make a point at INT_MIN count as a hit.
  EXPECT_FALSE(build(plain)->hitTest(INT_MIN, 15));
}

}  // namespace
