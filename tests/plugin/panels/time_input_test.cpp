// The time key's entry window in the real modal loop: a timer finds the
// modal window, types into its editor and confirms or cancels.

#include <functional>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/panels/TimeInputWindow.h"
#include "tests/plugin/panels/panels_test_support.h"
#include "tests/plugin/panels/x11_focus.h"
#include "tests/support/x_display.h"

namespace {

using namespace paneltest;

class TimeEntry : public InstalledPanels {
protected:
  TimeEntry() { YPlatformServices::setWindowModality(&modality); }
  ~TimeEntry() override { YPlatformServices::setWindowModality(nullptr); }

  // Once the modal loop runs: types the text, then presses the key.
  void answerWhenShown(juce::String text, juce::KeyPress key) {
    juce::Timer::callAfterDelay(100, [this, text, key] {
      auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
      ASSERT_NE(window, nullptr);
      shownAt = window->getBounds();
      auto* entry = dynamic_cast<TimeInputWindow*>(window->getContentComponent());
      ASSERT_NE(entry, nullptr);
      entry->getEditor().insertTextAtCaret(text);
      typed = entry->getEditor().getText();
      entry->getEditor().keyPressed(key);
    });
  }

  yelt::test::FakeWindowModality modality;
  juce::Rectangle<int> shownAt;
  juce::String typed;
};

TEST_F(TimeEntry, AConfirmedTimeReachesTheModuleInSeconds) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  TypeLib item("TestAllParams", &controller, true, true);
  auto* panel = static_cast<TypeUI*>(item.createTypeUI());
  CtrlBase& key = *panel->getControl(13);
  ASSERT_EQ(key.getKind(), CtrlBase::timeInput);
  const juce::Point<int> at = centreOf(key);

  struct Entry {
    const char* text;
    juce::KeyPress key;
    float expectedParameter;  // the test module keeps seconds / 10
    int marks;
  };
  const Entry entries[] = {
      {"500", juce::KeyPress(juce::KeyPress::returnKey), 0.05f, 1},
      {"0", juce::KeyPress(juce::KeyPress::returnKey), 0.05f, 1},      // 0 ms sets nothing
      {"", juce::KeyPress(juce::KeyPress::returnKey), 0.05f, 1},
      {"2000", juce::KeyPress(juce::KeyPress::escapeKey), 0.05f, 1},  // cancelled
      {"12345678", juce::KeyPress(juce::KeyPress::returnKey), 1.0f, 2},  // 123456 ms, clamped by the module
  };
  for (const Entry& entry : entries) {
    answerWhenShown(entry.text, entry.key);
    click(key, at.x, at.y);
    EXPECT_FLOAT_EQ(item.getEffect()->getParameter(9), entry.expectedParameter) << entry.text;
    EXPECT_FLOAT_EQ(item.getCurrentValue(9), entry.expectedParameter) << entry.text;
    EXPECT_EQ(controller.patchEditedMarks, entry.marks) << entry.text;
    EXPECT_EQ(shownAt.getWidth(), TimeInputWindow::kWidth);
    EXPECT_EQ(key.shownFrame(), 0);
    // The window manager's focus changes of this window end before the next.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
  }
  EXPECT_EQ(typed, "123456");
  EXPECT_TRUE(modality.disabled.empty());
}

TEST_F(TimeEntry, TheEntryIsPlacedAtTheMouse) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  TimeInputWindow entry;
  answerWhenShown("7", juce::KeyPress(juce::KeyPress::escapeKey));
  showModalAt(140, 90, entry);
  EXPECT_EQ(shownAt.getPosition(), juce::Point<int>(140, 90));
  EXPECT_FALSE(entry.isConfirmed());
  EXPECT_EQ(entry.getMilliseconds(), 7);
}

}  // namespace

namespace {

TEST(TimeEntryFocus, LosingTheFocusToAnotherProgramClosesTheEntryUnconfirmed) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  yelt::test::FakeWindowModality modality;
  YPlatformServices::setWindowModality(&modality);
  TimeInputWindow entry;
  // Once the entry's window holds the keyboard (the window manager hands it
  // over on its own time): a loss before it had it is no loss.
  std::function<void(int)> typeThenLoseFocus = [&](int triesLeft) {
    juce::Timer::callAfterDelay(50, [&, triesLeft] {
      if (!(entry.getPeer() && entry.getPeer()->isFocused()) && triesLeft > 0) {
        typeThenLoseFocus(triesLeft - 1);
        return;
      }
      entry.getEditor().insertTextAtCaret("250");
      EXPECT_TRUE(yelt::test::takeInputFocusAway());
    });
  };
  typeThenLoseFocus(400);
  // Only if the loss went unnoticed: ends the loop so the test can fail.
  // Stopped with the test.
  struct Fallback : juce::Timer {
    std::function<void()> fire;
    void timerCallback() override {
      stopTimer();
      fire();
    }
  } fallback;
  bool escapeNeeded = false;
  fallback.fire = [&] {
    if (!entry.isShowing()) return;
    escapeNeeded = true;
    entry.getEditor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
  };
  fallback.startTimer(30000);
  showModalAt(40, 40, entry);
  EXPECT_FALSE(escapeNeeded);
  EXPECT_FALSE(entry.isConfirmed());
  EXPECT_EQ(entry.getMilliseconds(), 250);
  YPlatformServices::setWindowModality(nullptr);
}

}  // namespace
