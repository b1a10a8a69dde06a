// The editor in a real window under the test's display and window manager:
// the window follows the layouts' sizes, shows what the artwork composes,
// a real click on a tab selects its page, and JUCE's own pointer answers
// where the pointer is over the editor.
#include <gtest/gtest.h>

#include "plugin/editor/EditorPointer.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionVU.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/layout_reference.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;

void pump(int ms = 60) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    editor = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, controller));
    controller.editor = editor.get();
    editor->setTopLeftPosition(40, 40);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    for (int i = 0; i < 50 && !(editor->getPeer() && driver::viewable(window())); ++i) pump(20);
    ASSERT_TRUE(driver::viewable(window()));
  }
  unsigned long window() const {
    return editor->getPeer() ? reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle()) : 0;
  }
  // The window's size once the X server has it.
  std::optional<yelt::test::window_geometry> settledGeometry(int width, int height) {
    std::optional<yelt::test::window_geometry> seen;
    for (int i = 0; i < 50; ++i) {
      pump(20);
      seen = driver::geometry(window());
      if (seen && seen->width == width && seen->height == height) break;
    }
    return seen;
  }

  yelt::test::StubProcessor processor;
  yelt::test::ScriptedController controller;
  std::unique_ptr<GuiMain> editor;
};

TEST_F(EditorWindow, TheWindowFollowsTheLayoutsAndShowsWhatTheArtworkComposes) {
  const struct {
    int layout, width, height;
  } layouts[] = {{GuiMain::layoutAll, 944, 672}, {GuiMain::layoutMin, 599, 47}, {GuiMain::layoutNarrow, 624, 672},
                 {GuiMain::layoutAll, 944, 672}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.layout);
    editor->setLayout(l.layout);
    const auto geometry = settledGeometry(l.width, l.height);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, l.width);
    EXPECT_EQ(geometry->height, l.height);
    pump(100);
    const auto shot = driver::screenshot(window());
    ASSERT_TRUE(shot);
    const auto captured = yelt::test::rgbImage(shot->width, shot->height, shot->bytes);
    EXPECT_TRUE(yelt::test::matchesReference(captured, yelt::test::composedLayout(*editor)));
  }
}

TEST_F(EditorWindow, ARealClickOnATabSelectsItsPageAndThePointerIsReallyOverTheTabBar) {
  SectionTab& tabs = *editor->getTab();
  const auto tuner = tabs.getButton(1)->getBounds().getCentre() + tabs.getPosition();
  driver::move_pointer_in(window(), tuner.x, tuner.y);
  pump(100);
  EXPECT_TRUE(EditorPointer::isOver(tabs));
  EXPECT_FALSE(EditorPointer::isOver(*editor->getVU()));
  EXPECT_EQ(EditorPointer::positionIn(tabs), tabs.getButton(1)->getBounds().getCentre());
  driver::click();
  for (int i = 0; i < 50 && tabs.getCurrentTab() != 1; ++i) pump(20);
  EXPECT_EQ(tabs.getCurrentTab(), 1);
  EXPECT_EQ(editor->getShownPage(), editor->getTuner());
  EXPECT_TRUE(controller.tunerPageShown);
  ASSERT_EQ(controller.messages.size(), 1u);
  EXPECT_EQ(controller.messages[0].first, 1);
  // Clicked again, the tab that is on stays on and says nothing.
  driver::click();
  pump(150);
  EXPECT_TRUE(tabs.getButton(1)->getToggleState());
  EXPECT_EQ(controller.messages.size(), 1u);
}

}  // namespace
