// The floor's drawing thread over real panels of the installed test types:
// the layout on the signal line with its cables, hit tests and insertion
// points, the cable highlight, the view buffers, a burst of redraws during
// a busy layout, and a request that throws.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "plugin/core/panels/TypeUI.h"
#include "plugin/editor/FloorThread.h"
#include "tests/plugin/editor/floor_test_support.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/pixel_probes.h"

namespace {

using namespace floortest;
using yelt::test::colourDifference;
using yelt::test::pixel;

const juce::Colour kOctaveBack(0xff43bf77);
const juce::Colour kCable(0xff984c98), kCableHighlighted(0xff984cbe);

// Builds effects from the installed test types and drives them through a real FloorThread backed
// by the scripted floor controller.
class FloorThreadTest : public FloorPanels {
protected:
  // Input -> Octave -> Octave -> output, the first joined to the second.
  void twoOctaves() {
    first = effect("Octave");
    second = effect("Octave");
    controller.setChain({{first, routedTo(2)}, {second, routedTo(101)}}, {1, 0, 0});
    // Joining the first panel to the second adds the 96-pixel link that the layout test counts
    // between the two spans.
    static_cast<TypeUI*>(first->createTypeUI())->setSeriesLink(true);
  }
  TypeUI* panelOf(TypeLib* item) { return static_cast<TypeUI*>(item->createTypeUI()); }
  FloorController floorController;
  TypeLib *first = nullptr, *second = nullptr;
  // Lets the tests refer to the floor double under the name controller.
  FloorController& controller = floorController;
};

TEST_F(FloorThreadTest, LaysTheChainOutOnTheSignalLineWithItsCables) {
  twoOctaves();
  FloorThread thread(controller);
  thread.sectionResized(878, 212);
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  // Each drawing request ends with one repaint message, so waiting for a count of N orders the
  // test after the N-th finished request.
  ASSERT_TRUE(controller.waitForRepaints(1));
  // Spans 240 + 96 (joined) + 240 + 213: the floor's minimum, centred.
  EXPECT_EQ(thread.getFloorRect(), juce::Rectangle<int>(0, 0, 2634, 636));
  EXPECT_EQ(thread.getView(), juce::Rectangle<int>(0, 0, 2634, 636));
  EXPECT_EQ(thread.getY0(), -11);
  EXPECT_EQ(panelOf(first)->getJackSpan().getX(), 922);
  // The second span starts one panel width plus the joint after the first: 922 + 240 + 96 = 1258.
  EXPECT_EQ(panelOf(second)->getJackSpan().getX(), 922 + 240 + 96);
  EXPECT_EQ(panelOf(first)->getBounds().getY(), 233 - 60);

  const juce::Image floor = thread.floorImageCopy();
  ASSERT_EQ(floor.getWidth(), 2634);
  ASSERT_EQ(floor.getHeight(), 668);
  // Probes the middle of the first panel, at (1042, 313) in the floor image.
  EXPECT_LE(colourDifference(pixel(floor, 922 + 120, 173 + 140), kOctaveBack), 2);
  // The input's cable along jack row 1, over the panels' shadows.
  EXPECT_LE(colourDifference(pixel(floor, 106, 233), kCable), 2);
  EXPECT_EQ(pixel(floor, 106, 400).getAlpha(), 0) << "the background stays for the tile";

  // Highlighting panel 1's input jack shows its cable's highlighted layer;
  // removing it the plain one.
  FloorHit jack;
  jack.kind = FloorHit::onJack;
  jack.chainPosition = 1;
  jack.jackDirection = FloorHit::kInputJack;
  thread.postRequest({FloorRequest::highlightOn, nullptr, {}, jack});
  // Waiting for the second repaint makes sure the highlight request is drawn before the image is
  // copied.
  ASSERT_TRUE(controller.waitForRepaints(2));
  EXPECT_LE(colourDifference(pixel(thread.floorImageCopy(), 106, 233), kCableHighlighted), 2);
  thread.postRequest({FloorRequest::highlightOff, nullptr, {}, jack});
  ASSERT_TRUE(controller.waitForRepaints(3));
  EXPECT_LE(colourDifference(pixel(thread.floorImageCopy(), 106, 233), kCable), 2);

  // A jack with no cable changes nothing and posts nothing: the controls
  // request behind it is the only repaint.
  jack.jackDirection = FloorHit::kOutputJack;
  jack.chainPosition = 1;
  jack.jackPin = 1;
  thread.postRequest({FloorRequest::highlightOn, nullptr, {}, jack});
  thread.postRequest({FloorRequest::controls, nullptr, {}, {}});
  ASSERT_TRUE(controller.waitForRepaints(4));
  // Leaves time for a late repaint from the no-cable highlight to arrive, so the count of 4 also
  // shows that none came.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(controller.repaints(), 4);
}

TEST_F(FloorThreadTest, HitTestsFindPanelsControlsAndJacksAndInsertionPoints) {
  twoOctaves();
  FloorThread thread(controller);
  FloorHit hit;
  thread.hitTestImage(1000, 250, hit);
  EXPECT_EQ(hit.kind, FloorHit::none) << "nothing before the first layout";
  // With no layout yet there is nothing to insert between, so any x gives index 0.
  EXPECT_EQ(thread.insertIndexAt(400), 0);
  thread.sectionResized(878, 212);
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  ASSERT_TRUE(controller.waitForRepaints(1));
  TypeUI* one = panelOf(first);
  TypeUI* two = panelOf(second);
  const juce::Point<int> a = one->getBounds().getPosition(), b = two->getBounds().getPosition();
  const struct {
    juce::Point<int> at;
    int kind;
    TypeUI* panel;
    int position, direction, pin;
  } cases[] = {
      {a + juce::Point<int>(120, 140), FloorHit::onPanel, one, 1, 0, 0},
      {a + juce::Point<int>(50, 60), FloorHit::onControl, one, 1, 0, 0},
      {a + juce::Point<int>(10, 100), FloorHit::onJack, one, 1, FloorHit::kInputJack, 0},
      {b + juce::Point<int>(215, 100), FloorHit::onJack, two, 2, FloorHit::kOutputJack, 0},
      {a + juce::Point<int>(-30, 100), FloorHit::none, nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    FloorHit found;
    thread.hitTestImage(c.at.x, c.at.y, found);
    EXPECT_EQ(found.kind, c.kind) << c.at.toString();
    if (c.kind == FloorHit::none) continue;
    EXPECT_EQ(found.panel, c.panel) << c.at.toString();
    EXPECT_EQ(found.chainPosition, c.position) << c.at.toString();
    if (c.kind == FloorHit::onControl) {
      EXPECT_EQ(found.control, one->getControl(0));
    }
    if (c.kind == FloorHit::onJack) {
      EXPECT_EQ(found.jackDirection, c.direction);
      EXPECT_EQ(found.jackPin, c.pin);
    }
  }
  // The whole floor in view: a section x is three floor pixels; spans'
  // centres at 1042 and 1378.
  EXPECT_EQ(thread.insertIndexAt(347), 0);
  EXPECT_EQ(thread.insertIndexAt(348), 1);
  EXPECT_EQ(thread.insertIndexAt(459), 1);
  EXPECT_EQ(thread.insertIndexAt(460), 2);
}

TEST_F(FloorThreadTest, TheViewIsRenderedIntoABackBufferThenShown) {
  FloorThread thread(controller);
  // -1 means that no buffer has been rendered yet, and paintView then leaves the canvas black.
  EXPECT_EQ(thread.getShownBuffer(), -1);
  juce::Image canvas(juce::Image::RGB, 878, 212, true);
  {
    juce::Graphics g(canvas);
    thread.paintView(g);  // nothing to show yet
  }
  EXPECT_EQ(pixel(canvas, 10, 10), juce::Colour(0xff000000));
  // An empty chain is enough to make the first layout render a buffer.
  controller.setChain({}, {101, 0, 0});
  thread.sectionResized(878, 212);
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  ASSERT_TRUE(controller.waitForRepaints(1));
  const int shown = thread.getShownBuffer();
  EXPECT_NE(shown, -1);
  // The tile under the floor, scaled by a third.
  const juce::Image view = thread.shownImage();
  ASSERT_EQ(view.getBounds(), juce::Rectangle<int>(0, 0, 878, 212));
  EXPECT_GT(colourDifference(pixel(view, 400, 150), juce::Colours::black), 8);
  thread.setViewPosition(100, 0);
  // Moving the view renders into the back buffer and then shows it, so the shown index changes
  // from 0 to 1 or from 1 to 0.
  EXPECT_EQ(thread.getShownBuffer(), 1 - shown) << "the other buffer now";
  thread.sectionResized(561, 212);
  EXPECT_EQ(thread.shownImage().getWidth(), 561);
  // The view keeps the section's aspect at the floor's height: 561 * 636 / 212 = 1683.
  EXPECT_EQ(thread.getView().getWidth(), 561 * 636 / 212);
}

TEST_F(FloorThreadTest, ABurstOfControlRedrawsDuringABusyLayoutCostsAtMostTwoRedraws) {
  twoOctaves();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // Only the first fill blocks; without this guard a later fill would call set_value a second time
  // on the same promise, which throws.
  bool once = true;
  controller.beforeFill = [&] {
    if (!once) return;
    once = false;
    entered.set_value();
    released.wait();
  };
  FloorThread thread(controller);
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  // Posting starts only once the layout is held inside its fill, so all 1000 control requests
  // queue behind a busy layout.
  entered.get_future().wait();
  for (int i = 0; i < 1000; ++i) thread.postRequest({FloorRequest::controls, nullptr, {}, {}});
  release.set_value();
  // One repaint for the layout and one for the whole queued burst; the 200 ms pause below lets any
  // extra redraw arrive before the count is checked.
  ASSERT_TRUE(controller.waitForRepaints(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(controller.repaints(), 2);
}

TEST_F(FloorThreadTest, ARequestThatThrowsLeavesTheThreadDrawingTheNext) {
  bool failing = true;
  controller.beforeFill = [&] {
    if (failing) {
      failing = false;
      throw std::runtime_error("the patch could not be read");
    }
  };
  FloorThread thread(controller);
  // The first layout throws from inside its fill; the second then has to produce the only repaint
  // and a chain.
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  ASSERT_TRUE(controller.waitForRepaints(1));
  EXPECT_NE(thread.getChain(), nullptr);
}

}  // namespace
