// The process's tooltip over an editor-sized window under the test's window
// manager: shown beside the pointer it is a window of its own with no
// frame, kept above the others, that leaves the keyboard focus where it
// was; hidden, it is unmapped, and shown again it follows a new position.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/core/hub/QOVToolTip.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;

void pumpUntil(const std::function<bool()>& done) { yelt::test::runMessagesUntil(done); }

class EditorStandIn : public juce::DocumentWindow {
 public:
  EditorStandIn() : juce::DocumentWindow("editor", juce::Colours::grey, 0) {
    setUsingNativeTitleBar(true);
    setBounds(100, 100, 944, 672);
    setVisible(true);
  }
};

unsigned long windowOf(juce::Component& component) {
  return reinterpret_cast<unsigned long>(component.getWindowHandle());
}

TEST(ToolTipWindow, ShownBesideThePointerItIsUndecoratedAboveAndTakesNoFocus) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  EditorStandIn editor;
  editor.toFront(true);
  const unsigned long editorWindow = windowOf(editor);
  // The window manager hands a new window the keyboard once it framed it.
  pumpUntil([&] { return driver::viewable(editorWindow) && driver::focused_window() == editorWindow; });
  ASSERT_TRUE(driver::viewable(editorWindow));
  const unsigned long focusBefore = driver::focused_window();
  ASSERT_EQ(focusBefore, editorWindow);

  driver::move_pointer(400, 300);
  pumpUntil([] { return juce::Desktop::getMousePosition() == juce::Point<int>(400, 300); });
  const auto mouse = juce::Desktop::getMousePosition();
  ASSERT_EQ(mouse, juce::Point<int>(400, 300));

  QOVToolTip tip;
  tip.setText("Gain 3.0 dB");
  tip.placeNear(mouse.x, mouse.y);
  tip.showTip();
  const unsigned long tipWindow = windowOf(tip);
  ASSERT_NE(tipWindow, 0u);
  pumpUntil([&] { return driver::viewable(tipWindow); });
  ASSERT_TRUE(driver::viewable(tipWindow));

  const auto geometry = driver::geometry(tipWindow);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->x, 424);
  EXPECT_EQ(geometry->y, 324);
  EXPECT_EQ(geometry->width, tip.getWidth());
  EXPECT_EQ(geometry->height, tip.getHeight());
  // No frame: the window manager leaves it alone (its frame would move the
  // inside away from the placed corner).
  EXPECT_FALSE(yelt::test::managedByWindowManager(tipWindow));
  EXPECT_TRUE(yelt::test::managedByWindowManager(editorWindow));
  const auto states = yelt::test::netWmStates(tipWindow);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  EXPECT_EQ(driver::focused_window(), focusBefore);

  tip.hideTip();
  pumpUntil([&] { return !driver::viewable(tipWindow); });
  EXPECT_FALSE(driver::viewable(tipWindow));
  EXPECT_TRUE(tip.isOnDesktop());

  tip.placeNear(150, 160);
  tip.showTip();
  pumpUntil([&] { return driver::viewable(tipWindow); });
  const auto moved = driver::geometry(tipWindow);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, 174);
  EXPECT_EQ(moved->y, 184);
  EXPECT_EQ(windowOf(tip), tipWindow) << "shown again, not made again";
  EXPECT_EQ(driver::focused_window(), focusBefore);
}

}  // namespace
