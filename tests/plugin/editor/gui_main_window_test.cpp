// The editor in a real window under the test's display and window manager:
// the window follows the layouts' sizes, shows what the artwork composes,
// a real click on a tab selects its page, and JUCE's own pointer answers
// where the pointer is over the editor.
#include <gtest/gtest.h>

#include "plugin/core/graph/TunerLib.h"
#include "plugin/editor/EditorPointer.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionTuner.h"
#include "plugin/editor/SectionVU.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/layout_reference.h"
#include "tests/support/pixel_probes.h"
#include "tests/support/window_driver.h"
#include "tests/support/x_display.h"

namespace {

namespace driver = yelt::test::window_driver;
using yelt::test::runMessagesFor;
using yelt::test::runMessagesUntil;

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(yelt::test::displayForWindows());
    controller.answer(InstCommand::getTunerLib, [this](int, int, void* data) {
      *static_cast<TunerLib**>(data) = &tunerLib;
      return 0;
    });
    editor = std::make_unique<GuiMain>(yelt::test::editorInstance(processor, controller));
    controller.editor = editor.get();
    editor->setTopLeftPosition(40, 40);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    ASSERT_TRUE(runMessagesUntil([&] { return editor->getPeer() && driver::viewable(window()); }));
  }
  unsigned long window() const {
    return editor->getPeer() ? reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle()) : 0;
  }
  // The window's size once the X server has it.
  std::optional<yelt::test::window_geometry> settledGeometry(int width, int height) {
    std::optional<yelt::test::window_geometry> seen;
    runMessagesUntil([&] {
      seen = driver::geometry(window());
      return seen && seen->width == width && seen->height == height;
    });
    return seen;
  }

  juce::Image capture() {
    const auto shot = driver::screenshot(window());
    return shot ? yelt::test::rgbImage(shot->width, shot->height, shot->bytes) : juce::Image();
  }
  // A capture once the window shows the picture (the last one taken when
  // it never does): the paint follows a change on the loop's own time.
  juce::Image captureShowing(const yelt::test::ReferencePicture& expected) {
    juce::Image shown;
    runMessagesUntil([&] {
      shown = capture();
      return static_cast<bool>(yelt::test::matchesReference(shown, expected));
    });
    return shown;
  }

  TunerLib tunerLib;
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
    const auto expected = yelt::test::composedLayout(*editor);
    EXPECT_TRUE(yelt::test::matchesReference(captureShowing(expected), expected, 8, 0.99, "layout" + juce::String(l.layout)));
  }
}

// A pitch of A2 in tune: the note A with both arrows lit, the centre lamp
// lit and the fan dark elsewhere; the rest of the page as its artwork
// composes it.
TEST_F(EditorWindow, TheTunerPageShowsThePitchsNoteWithBothArrowsAndTheCentreLamp) {
  editor->showTab(1, true);
  auto* tuner = dynamic_cast<SectionTuner*>(editor->getTuner());
  ASSERT_NE(tuner, nullptr);
  ASSERT_EQ(editor->getShownPage(), tuner);
  tuner->setFreq(110.0f);
  // The page takes the pitch on its own timer.
  runMessagesUntil([&] { return tuner->getNote() == 0 && tuner->getLamps().getSegment() == 10; });
  ASSERT_EQ(tuner->getNote(), 0);
  ASSERT_EQ(tuner->getLamps().getSegment(), 10);
  const auto expected = yelt::test::composedLayout(*editor);
  const juce::Image shown = captureShowing(expected);
  EXPECT_TRUE(yelt::test::matchesReference(shown, expected, 8, 0.99, "tuner"));
  // Lamps by probes at each lamp's middle (the page at 20, 43): lit, it
  // differs from the bare arc that the reference holds under its mask.
  const auto offArc = [&](int lamp) {
    const int x[] = {118, 160, 204};  // lamps 6, 10 and 14, all on the row at 60
    const juce::Point<int> middle(20 + x[lamp] + 11, 43 + 60 + 11);
    return yelt::test::colourDifference(yelt::test::pixel(shown, middle.x, middle.y),
                                        yelt::test::pixel(expected.image(), middle.x, middle.y));
  };
  EXPECT_GT(offArc(1), 40) << "the centre lamp lit";
  EXPECT_LE(offArc(0), 8) << "no lamp left of the centre";
  EXPECT_LE(offArc(2), 8) << "nor right of it";
}

TEST_F(EditorWindow, ARealClickOnATabSelectsItsPageAndThePointerIsReallyOverTheTabBar) {
  SectionTab& tabs = *editor->getTab();
  const auto tuner = tabs.getButton(1)->getBounds().getCentre() + tabs.getPosition();
  driver::move_pointer_in(window(), tuner.x, tuner.y);
  runMessagesUntil([&] { return EditorPointer::isOver(tabs); });
  EXPECT_TRUE(EditorPointer::isOver(tabs));
  EXPECT_FALSE(EditorPointer::isOver(*editor->getVU()));
  EXPECT_EQ(EditorPointer::positionIn(tabs), tabs.getButton(1)->getBounds().getCentre());
  driver::click();
  runMessagesUntil([&] { return tabs.getCurrentTab() == 1; });
  EXPECT_EQ(tabs.getCurrentTab(), 1);
  EXPECT_EQ(editor->getShownPage(), editor->getTuner());
  EXPECT_TRUE(controller.tunerPageShown);
  ASSERT_EQ(controller.messages.size(), 1u);
  EXPECT_EQ(controller.messages[0].first, 1);
  // Clicked again, the tab that is on stays on and says nothing.
  driver::click();
  runMessagesFor(150);
  EXPECT_TRUE(tabs.getButton(1)->getToggleState());
  EXPECT_EQ(controller.messages.size(), 1u);
}

}  // namespace
