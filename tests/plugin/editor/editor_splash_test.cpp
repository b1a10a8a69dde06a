// The editor's splash, once per process: the first editor shows it unless
// its host is the own host application, later editors never. The flag is
// the process's, so each test runs in a process of its own (as the test
// command runs them); a clock the test turns shows the waiting.
#include <gtest/gtest.h>

#include "plugin/editor/EditorSplash.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/YSplash.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/editor_instance.h"
#include "tests/support/x_display.h"

namespace {

using yelt::test::ScriptedController;
using yelt::test::StubProcessor;

class EditorSplashClock : public YSplashClock {
 public:
  juce::uint32 milliseconds() override { return now; }
  void sleep(int milliseconds) override { slept.push_back(milliseconds); }
  juce::uint32 now = 7000;
  std::vector<int> slept;
};

class EditorSplashTest : public ::testing::Test {
 protected:
  EditorSplashTest() { EditorSplash::setClock(&clock); }
  ~EditorSplashTest() override { EditorSplash::setClock(nullptr); }

  void openAndClose(bool hostIsOwnApplication) {
    GuiMain editor(yelt::test::editorInstance(processor, controller, hostIsOwnApplication));
  }

  EditorSplashClock clock;
  StubProcessor processor;
  ScriptedController controller;
};

TEST_F(EditorSplashTest, TheFirstEditorShowsItForASecondAndLaterOnesNever) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  const juce::Image picture = EditorArtwork::image("splash.jpg");
  ASSERT_TRUE(picture.isValid());
  EXPECT_EQ(picture.getWidth(), 446);
  EXPECT_EQ(picture.getHeight(), 281);
  openAndClose(false);
  // Built at once on this clock: the whole second is waited out.
  EXPECT_EQ(clock.slept, std::vector<int>{1000});
  openAndClose(false);
  EXPECT_EQ(clock.slept.size(), 1u);
}

TEST_F(EditorSplashTest, InTheOwnHostApplicationNoneShowsAndLaterEditorsShowNoneEither) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  openAndClose(true);
  openAndClose(false);
  EXPECT_TRUE(clock.slept.empty());
}

}  // namespace
