// Alerts, confirmations and modal components, the disabling of the other
// windows while they run, the message panel's painting and the cursors.
// Tests that open windows need a display (the test command gives one) and
// fail without it.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include <QovArtwork.h>

#include "plugin/core/foundation/YCursors.h"
#include "plugin/core/foundation/YDialogs.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/x_display.h"

namespace {

using yelt::test::FakeWindowModality;

// Installed through setAlertResponder, so showAlert and showConfirm hand their message here
// instead of opening a window; each call is recorded and the tests read back the message, its kind
// and the thread it ran on.
class Answers : public YAlertResponder {
 public:
  // The returned reply is what showConfirm gives its caller, so setting reply before a call
  // decides the confirmation's outcome.
  bool answer(const juce::String& message, bool confirmation) override {
    messages.add(message);
    confirmation_ = confirmation;
    // Recorded so the cross-thread test can show that a posted alert is answered on the message
    // thread, not the thread that raised it.
    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    return reply;
  }
  juce::StringArray messages;
  bool reply = true;
  bool confirmation_ = false;
  bool onMessageThread = false;
};

// Installs the fake modality so each test can see which windows a dialog disabled and whether they
// came back.
class Dialogs : public yelt::test::PluginTest {
 protected:
  Dialogs() { YPlatformServices::setWindowModality(&modality_); }
  // Clears both seams before the members go, so no later code reaches this fixture's responder or
  // modality after they are destroyed.
  ~Dialogs() override {
    setAlertResponder(nullptr);
    YPlatformServices::setWindowModality(nullptr);
  }

  // Presses a button of the message panel once the modal loop runs, noting
  // which windows were disabled at that moment.
  void pressWhenShown(bool ok) {
    // The 100 ms timer fires from the message loop that the dialog's modal loop is running, so by
    // then the dialog window is the current modal component.
    juce::Timer::callAfterDelay(100, [this, ok] {
      auto* window = dynamic_cast<YDialogWindow*>(juce::Component::getCurrentlyModalComponent());
      ASSERT_NE(window, nullptr);
      // Copied while the dialog is still up, because the list is empty again once the dialog
      // closes.
      disabledWhileShown_ = modality_.disabled;
      auto* dialog = dynamic_cast<YDialog*>(window->getContentComponent());
      ASSERT_NE(dialog, nullptr);
      (ok ? dialog->okButton() : dialog->cancelButton()).triggerClick();
    });
  }

  FakeWindowModality modality_;
  std::vector<YWindowModality::WindowHandle> disabledWhileShown_;
};

TEST_F(Dialogs, TheSeamAnswersAlertsAndConfirmations) {
  Answers answers;
  setAlertResponder(&answers);
  answers.reply = false;
  // With the reply false, the confirmation returns false, and confirmation_ shows it was passed as
  // a confirmation rather than an alert.
  EXPECT_FALSE(showConfirm("Patch has been edited. Are you sure?"));
  EXPECT_TRUE(answers.confirmation_);
  answers.reply = true;
  EXPECT_TRUE(showConfirm("Patch has been edited. Are you sure?"));
  showAlert("Invalid Bank Data.");
  EXPECT_FALSE(answers.confirmation_);
  // Two confirmations and one alert make three messages; no window was disabled because the
  // responder answered them all.
  EXPECT_EQ(answers.messages.size(), 3);
  EXPECT_EQ(modality_.disableCalls, 0);
}

TEST_F(Dialogs, AnAlertFromAnotherThreadIsPostedAndReturnsAtOnce) {
  Answers answers;
  setAlertResponder(&answers);
  // From a thread other than the message thread, showAlert posts its message and returns, and
  // showConfirm answers false without asking.
  std::thread audio([] {
    showAlert("Sample rate changed.");
    EXPECT_FALSE(showConfirm("not from here"));
  });
  audio.join();
  // Nothing has been answered yet: the message waits until the dispatch loop runs, and only the
  // alert arrives, never the confirmation.
  EXPECT_TRUE(answers.messages.isEmpty());
  juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
  EXPECT_EQ(answers.messages, juce::StringArray("Sample rate changed."));
  EXPECT_TRUE(answers.onMessageThread);
}

TEST_F(Dialogs, ConfirmationRunsModallyWithTheOtherWindowsDisabled) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  pressWhenShown(false);
  EXPECT_FALSE(showConfirm("Patch has been edited. Are you sure?"));
  // Both of these handles were disabled while the panel showed, and afterwards none remain
  // disabled.
  EXPECT_EQ(disabledWhileShown_, (std::vector<YWindowModality::WindowHandle>{101, 102}));
  EXPECT_TRUE(modality_.disabled.empty());

  pressWhenShown(true);
  EXPECT_TRUE(showConfirm("Patch has been edited. Are you sure?"));
  pressWhenShown(true);
  showAlert("Invalid Patch Data.");
  EXPECT_TRUE(modality_.disabled.empty());
  // Across three dialogs, each disable was matched by an enable.
  EXPECT_EQ(modality_.enableCalls, modality_.disableCalls);
}

TEST_F(Dialogs, TheWindowsComeBackWhenTheDialogEndsByAnException) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  // The window disables the others in its constructor; leaving the block by the throw runs its
  // destructor, which must enable them again.
  EXPECT_THROW(
      {
        YDialogWindow window("Store as");
        disabledWhileShown_ = modality_.disabled;
        throw std::runtime_error("building the content failed");
      },
      std::runtime_error);
  EXPECT_EQ(disabledWhileShown_.size(), 2u);
  EXPECT_TRUE(modality_.disabled.empty());
}

TEST_F(Dialogs, AModalComponentIsPlacedAndReturnedToTheCaller) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  juce::Component content;
  content.setSize(120, 40);
  juce::Rectangle<int> shownAt;
  // shownAt is captured by reference; this is sound only because the callback runs inside
  // showModalAt's loop, while shownAt still lives. Calling exitModalState(7) ends the loop, and 7
  // becomes showModalAt's result.
  juce::Timer::callAfterDelay(100, [&shownAt] {
    auto* window = dynamic_cast<YDialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    shownAt = window->getBounds();
    window->exitModalState(7);
  });
  EXPECT_EQ(showModalAt(30, 40, content), 7);
  EXPECT_EQ(shownAt.getPosition(), juce::Point<int>(30, 40));
  EXPECT_EQ(shownAt.getWidth(), 120);
  // Only a lower bound is checked, because the window may be taller than its 40 px content.
  EXPECT_GE(shownAt.getHeight(), 40);
  // Afterwards the content has no parent, so the caller's component outlives the dialog window
  // without being tied to it.
  EXPECT_EQ(content.getParentComponent(), nullptr);
}

TEST(ApplicationModal, TheProcessesOtherWindowsAreDisabledWhileItLives) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  juce::DocumentWindow host("host", juce::Colours::grey, 0);
  host.setBounds(10, 10, 200, 100);
  host.setVisible(true);
  juce::Component noWindow;
  {
    // A component with no window to take the modality disables nothing.
    ApplicationModal none(noWindow);
    EXPECT_EQ(none.disabledWindowCount(), 0u);
  }
  {
    // While the dialog lives, the host is disabled but the dialog itself stays usable.
    YDialogWindow dialog("QOV Plug-in");
    EXPECT_FALSE(host.isEnabled());
    EXPECT_TRUE(dialog.isEnabled());
  }
  EXPECT_TRUE(host.isEnabled());
}

// A dialog stays above the host's windows and off the taskbar: the window
// manager (openbox under the test command) sees both states on the window.
TEST_F(Dialogs, TheDialogWindowIsAboveAndOffTheTaskbarUnderTheWindowManager) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  YDialogWindow window("QOV Plug-in");
  window.setSize(200, 100);
  ASSERT_NE(window.getPeer(), nullptr);
  // The taskbar flag is already off in the peer's style before the window is shown.
  EXPECT_EQ(window.getPeer()->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
  window.setVisible(true);
  const auto native = reinterpret_cast<unsigned long>(window.getPeer()->getNativeHandle());
  bool managed = false;
  // Polls for up to 60 times 50 ms, about three seconds, for the window manager to take the
  // window.
  for (int i = 0; i < 60 && !managed; ++i) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    managed = yelt::test::managedByWindowManager(native);
  }
  ASSERT_TRUE(managed) << "no window manager took the dialog";
  const auto states = yelt::test::netWmStates(native);
  auto has = [&states](const char* state) { return std::find(states.begin(), states.end(), state) != states.end(); };
  EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(has("_NET_WM_STATE_ABOVE"));
  window.setVisible(false);
}

TEST(YDialog, PaintsTheMessageOnTheBackgroundWithItsButtons) {
  YDialog alert("Invalid Bank Data.", YDialog::okOnly);
  // The panel takes the background art's 309 by 177 size, and the OK button takes the button art's
  // 70 by 30.
  EXPECT_EQ(alert.getBounds(), juce::Rectangle<int>(0, 0, 309, 177));
  EXPECT_EQ(alert.okButton().getBounds(), juce::Rectangle<int>(218, 131, 70, 30));
  EXPECT_TRUE(alert.okButton().isVisible());
  EXPECT_FALSE(alert.cancelButton().isVisible());

  const auto image = alert.createComponentSnapshot(alert.getLocalBounds(), false, 1.0f);
  // Counts pixels in the message area, 42 to 265 across and 36 to 109 down, whose colour falls in
  // the orange range; more than 30 shows the message was painted over the background.
  int orange = 0;
  for (int y = 36; y < 110; ++y)
    for (int x = 42; x < 266; ++x) {
      const auto pixel = image.getPixelAt(x, y);
      if (pixel.getRed() > 200 && pixel.getGreen() > 110 && pixel.getGreen() < 190 && pixel.getBlue() < 60) ++orange;
    }
  EXPECT_GT(orange, 30);

  YDialog confirm("Patch has been edited. Are you sure?", YDialog::okAndCancel);
  EXPECT_TRUE(confirm.cancelButton().isVisible());
  EXPECT_EQ(confirm.cancelButton().getBounds(), juce::Rectangle<int>(150, 131, 70, 30));
}

TEST(YCursors, FiveImageCursorsInTwoSets) {
  YCursors cursors;
  // Kinds outside 1 to 5, such as 0, -1 and 6, fall back to the normal cursor in both sets.
  for (int kind : {0, -1, 6}) {
    EXPECT_EQ(cursors.getCursor(kind), juce::MouseCursor(juce::MouseCursor::NormalCursor)) << kind;
    EXPECT_EQ(cursors.getAlternateCursor(kind), juce::MouseCursor(juce::MouseCursor::NormalCursor)) << kind;
  }
  for (int kind = 1; kind <= 5; ++kind) {
    EXPECT_NE(cursors.getCursor(kind), juce::MouseCursor(juce::MouseCursor::NormalCursor)) << kind;
    // For each kind from 1 to 5, the two sets give different cursors, and repeated calls give
    // equal ones.
    EXPECT_NE(cursors.getCursor(kind), cursors.getAlternateCursor(kind)) << kind;
    EXPECT_EQ(cursors.getCursor(kind), cursors.getCursor(kind)) << kind;
  }
}

TEST(Artwork, HasTheSizesTheDialogsAndCursorsNeed) {
  // Each embedded image is decoded and its size compared with what the panel and cursors are laid
  // out for, matching the bounds checked in the panel test.
  const struct {
    const char* data;
    int size, width, height;
  } art[] = {
      {QovArtwork::dialog_back_jpg, QovArtwork::dialog_back_jpgSize, 309, 177},
      {QovArtwork::dialog_ok_png, QovArtwork::dialog_ok_pngSize, 70, 30},
      {QovArtwork::dialog_ok_pressed_png, QovArtwork::dialog_ok_pressed_pngSize, 70, 30},
      {QovArtwork::dialog_cancel_png, QovArtwork::dialog_cancel_pngSize, 70, 30},
      {QovArtwork::dialog_cancel_pressed_png, QovArtwork::dialog_cancel_pressed_pngSize, 70, 30},
      {QovArtwork::cursor_pen_gif, QovArtwork::cursor_pen_gifSize, 24, 24},
      {QovArtwork::cursor_grab_gif, QovArtwork::cursor_grab_gifSize, 24, 24},
      {QovArtwork::cursor_hand_gif, QovArtwork::cursor_hand_gifSize, 24, 24},
      {QovArtwork::cursor_point_gif, QovArtwork::cursor_point_gifSize, 24, 24},
      {QovArtwork::cursor_not_allowed_gif, QovArtwork::cursor_not_allowed_gifSize, 16, 16},
  };
  for (const auto& a : art) {
    // The byte count is cast to size_t because loadFrom takes the size as a size_t.
    const auto image = juce::ImageFileFormat::loadFrom(a.data, static_cast<size_t>(a.size));
    EXPECT_EQ(image.getWidth(), a.width);
    EXPECT_EQ(image.getHeight(), a.height);
  }
}

}  // namespace
