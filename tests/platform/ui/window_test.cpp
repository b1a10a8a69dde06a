// The layer's windows on a real display under a window manager: the title
// the manager shows, the inside's size, a real click on a control, timers
// and posts on JUCE's own loop, and another program's restore request
// bringing a minimised window back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/control.h"
#include "platform/ui/message_box_window.h"
#include "platform/ui/table_link.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/window_driver.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/x_display.h"

namespace {

using namespace platform::ui;
namespace driver = yelt::test::window_driver;

// Runs JUCE's dispatch loop for ms milliseconds, 20 by default.
void pump(int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Up to half a minute: a loaded machine can hold JUCE's loop and the window
// manager back for seconds.
template <typename Done>
bool pump_until(Done done) {
  // Pumps until done holds or the limit passes, then returns done() checked once more, so a late
  // success still counts.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < limit) pump();
  return done();
}

class Panel : public top_level_window {
 public:
  // A 300 by 120 window with a push button covering x 12 to 102, y 12 to 33, and a check box
  // covering x 12 to 132, y 50 to 70.
  Panel() : top_level_window("YeltPanelTest", "Yelt Panel Test", frame_style::main_window) {
    setSize(300, 120);
    button.setBounds(12, 12, 90, 21);
    box.setBounds(12, 50, 120, 20);
    add_child(button);
    add_child(box);
  }
  std::int64_t handle_message(const message& m) override {
    received.push_back(m);
    return 0;
  }
  std::size_t count(std::uint32_t message_id) const {
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(), [&](const message& m) { return m.message == message_id; }));
  }

  control button{control_kind::push_button, 104, "Reset/Apply"};
  control box{control_kind::check_box, 102, "Lock Sample Rate"};
  std::vector<message> received;
};

// machine is declared before panel, so it exists before the window is built and outlives it.
class UiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display every test stops here.
    ASSERT_TRUE(yelt::test::displayForWindows());
    panel.setTopLeftPosition(60, 60);
    panel.show();
    // Waits until the window has a native id and the window manager reports it viewable, so the
    // tests can query and click it.
    ASSERT_TRUE(pump_until([&] { return panel.native_id() != 0 && driver::viewable(panel.native_id()); }));
  }

  yelt::test::ScopedMachine machine;
  Panel panel;
};

TEST_F(UiWindow, TheManagerShowsTheTitleAndTheInsideAndARealClickReachesTheProgram) {
  EXPECT_EQ(driver::title(panel.native_id()), "Yelt Panel Test");
  const auto geometry = driver::geometry(panel.native_id());
  ASSERT_TRUE(geometry);
  // The inside's size matches setSize, whatever frame the manager adds around it.
  EXPECT_EQ(geometry->width, 300);
  EXPECT_EQ(geometry->height, 120);

  // Point 57,22 lies inside the button and 20,60 inside the check box, both in window coordinates.
  driver::move_pointer_in(panel.native_id(), 57, 22);
  driver::click();
  driver::move_pointer_in(panel.native_id(), 20, 60);
  driver::click();
  // Both real clicks become wm_command to the panel, the button's first.
  ASSERT_TRUE(pump_until([&] { return panel.count(wm_command) == 2; }));
  EXPECT_EQ(panel.received[0].wparam, make_wparam(104, bn_clicked));
  EXPECT_EQ(panel.received[1].wparam, make_wparam(102, bn_clicked));
  // The real click also toggled the box.
  EXPECT_EQ(panel.box.check(), 1);
}

TEST_F(UiWindow, TimersAndPostsRunOnJucesOwnLoop) {
  // Over two timer periods, JUCE's loop delivers the one post exactly once, with no
  // dispatch_pending call.
  panel.set_timer(106, 100);
  ASSERT_TRUE(post_message(panel.handle(), {0x541, 0, 0}));
  ASSERT_TRUE(pump_until([&] { return panel.count(wm_timer) >= 2; }));
  EXPECT_EQ(panel.count(0x541), 1u);
  panel.kill_timer(106);
}

TEST_F(UiWindow, AnotherProgramsRestoreRequestBringsTheMinimisedWindowBack) {
  const auto link = table_link::enter(panel);
  ASSERT_NE(link, nullptr);
  // The window counts as minimised while the manager lists _NET_WM_STATE_HIDDEN among its states.
  const auto hidden = [&] {
    const auto states = yelt::test::netWmStates(panel.native_id());
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end();
  };
  panel.getPeer()->setMinimised(true);
  ASSERT_TRUE(pump_until(hidden));
  // The request goes through the table handle, as another program would send it.
  ASSERT_TRUE(platform::user::restore_and_raise(link->table_handle()));
  EXPECT_TRUE(pump_until([&] { return !hidden() && driver::viewable(panel.native_id()); }));
  // The layer handles the restore itself, so the program's handler saw no message at all.
  EXPECT_TRUE(panel.received.empty());
}

}  // namespace

namespace {

// Presses the button of that text in the modal alert once it shows (up to
// half a minute).
void press_when_shown(const juce::String& text, int tries = 1500) {
  // Every 20 ms, looks for a showing modal alert and clicks its text button labelled text; until
  // it finds one it reschedules itself, for up to 1500 tries of 20 ms each.
  juce::Timer::callAfterDelay(20, [text, tries] {
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    if (alert != nullptr && alert->isShowing()) {
      for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
          return button->triggerClick();
    }
    // Also reached when an alert is showing but has no button with that label.
    if (tries > 0) press_when_shown(text, tries - 1);
  });
}

TEST(WindowMessageBox, ABoxShowsItsButtonsAndAnswersThePressedOne) {
  ASSERT_TRUE(yelt::test::displayForWindows());
  // The window box shower is installed for this test only; previous is put back at the end.
  const auto previous = platform::ui::install_window_message_box_shower();
  using platform::user::box_answer;
  using platform::user::box_buttons;
  struct row {
    box_buttons set;
    const char* press;
    box_answer answer;
  };
  for (const auto& r : {row{box_buttons::yes_no_cancel, "No", box_answer::no}, row{box_buttons::ok, "OK", box_answer::ok},
                        row{box_buttons::abort_retry_ignore, "Ignore", box_answer::ignore}}) {
    // The press is scheduled before the box opens and can only fire while show_message_box waits,
    // so the box must keep the message loop running.
    press_when_shown(r.press);
    EXPECT_EQ(platform::user::show_message_box({"Caption", "Text", platform::user::box_icon::question, r.set}), r.answer)
        << r.press;
  }
  // Asked for on another thread: shown on this one, which pumps meanwhile.
  std::atomic<int> answer{0};
  press_when_shown("Retry");
  std::thread asker([&] {
    answer = static_cast<int>(platform::user::show_message_box({"Caption", "Text", {}, box_buttons::retry_cancel}));
  });
  while (answer == 0) juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  asker.join();
  EXPECT_EQ(answer, static_cast<int>(box_answer::retry));
  // Puts the earlier shower back, so later tests get the one they had.
  platform::user::install_message_box_shower(previous);
}

}  // namespace
