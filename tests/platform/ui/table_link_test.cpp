// Top-level windows in the machine's window table: what other programs
// post reaches the window's main thread, and a second window of a single
// program's class and title is refused in favour of the first.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <future>

#include "platform/ui/control.h"
#include "platform/ui/table_link.h"
#include "platform/user/window_controls.h"
#include "tests/support/juce_environment.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform::ui;

// A top-level window whose class and title are both YeltPanel, the pair find_window looks up; it
// records every message its handler gets.
class Panel : public top_level_window {
 public:
  Panel() : top_level_window("YeltPanel", "YeltPanel", frame_style::main_window) {}
  std::int64_t handle_message(const message& m) override {
    received.push_back(m);
    return 0;
  }
  std::vector<message> received;
};

// Delivers until the window has n messages or two seconds passed.
void deliver_until(Panel& panel, std::size_t n) {
  // Polls on the real clock and dispatches every 2 ms; callers check the count afterwards, since
  // this returns silently when time runs out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (panel.received.size() < n && std::chrono::steady_clock::now() < end) {
    dispatch_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class UiTableLink : public yelt::test::MachineTest {};

TEST_F(UiTableLink, MessagesPostedThroughTheTableReachTheWindowInOrder) {
  Panel panel;
  // Entering the table makes the window findable by class and title, and its table handle is what
  // other programs post to.
  const auto link = table_link::enter(panel);
  ASSERT_NE(link, nullptr);
  const auto found = platform::user::find_window("YeltPanel", "YeltPanel");
  EXPECT_EQ(found, link->table_handle());
  // Posts through the table carry message, wparam and lparam unchanged and arrive in posting order
  // once dispatched on this thread.
  ASSERT_TRUE(platform::user::post_message(found, 0x541, 1, 0));
  ASSERT_TRUE(platform::user::post_message(found, wm_devicechange, 0x8000, 42));
  deliver_until(panel, 2);
  ASSERT_EQ(panel.received.size(), 2u);
  EXPECT_EQ(panel.received[0].message, 0x541u);
  EXPECT_EQ(panel.received[0].wparam, 1u);
  EXPECT_EQ(panel.received[1].message, wm_devicechange);
  EXPECT_EQ(panel.received[1].lparam, 42);

  // A restore request is the layer's own: the program's handler never sees it.
  ASSERT_TRUE(platform::user::restore_and_raise(found));
  // This post follows the restore request; that it arrives as the third message, with wparam 0,
  // shows the restore added no message of its own.
  ASSERT_TRUE(platform::user::post_message(found, 0x541, 0, 0));
  deliver_until(panel, 3);
  ASSERT_EQ(panel.received.size(), 3u);
  EXPECT_EQ(panel.received[2].wparam, 0u);
}

TEST_F(UiTableLink, ASingleWindowIsEnteredOnceAndLeavesWithItsLink) {
  Panel first, second;
  // The first window of this class and title enters, and existing is 0 since no such window was
  // there.
  auto entered = table_link::enter_single(first);
  ASSERT_NE(entered.link, nullptr);
  EXPECT_EQ(entered.existing, 0u);
  // The second window is refused and gets the handle of the window already in the table.
  const auto refused = table_link::enter_single(second);
  EXPECT_EQ(refused.link, nullptr);
  EXPECT_EQ(refused.existing, entered.link->table_handle());

  const auto gone = entered.link->table_handle();
  // Dropping the link takes the window out of the table: lookups find nothing, posts to the old
  // handle fail, and the second window can now enter.
  entered.link.reset();
  EXPECT_EQ(platform::user::find_window("YeltPanel", "YeltPanel"), 0u);
  EXPECT_FALSE(platform::user::post_message(gone, 0x541, 1, 0));
  EXPECT_NE(table_link::enter_single(second).link, nullptr);
}

TEST_F(UiTableLink, AControlsQueryIsAnsweredWithWhatTheControlsShow) {
  Panel panel;
  control list(control_kind::list_view, 100);
  control page(control_kind::group_box, 102, "ASIO Settings");
  page.set_enabled(false);
  control inner(control_kind::check_box, 103, "Lock Sample Rate");
  panel.add_child(list);
  panel.add_child(page);
  page.add_child(inner);
  list.add_item("ASIO Settings", 0);
  list.add_item("M9v", 1);
  list.set_selection(1);
  inner.set_check(1);
  const auto link = table_link::enter(panel);
  ASSERT_NE(link, nullptr);

  // The query runs on another thread with a 5000 ms limit, while this thread pumps JUCE's loop so
  // the window can answer.
  auto asked = std::async(std::launch::async, [&] { return platform::user::query_window_controls(link->table_handle(), 5000); });
  while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  using state = platform::user::control_state;
  // Each entry is an id, class name, text, two flags and a number: the list shows its selected
  // item's text and index 1, the group box has -1, and the inner check box shows its check of 1;
  // the first flag is false both for the disabled group box and for the box inside it.
  EXPECT_EQ(asked.get(), (std::vector<state>{{100, "SysListView32", "M9v", true, true, 1},
                                             {102, "Button", "ASIO Settings", false, true, -1},
                                             // inside a disabled window: not usable
                                             {103, "Button", "Lock Sample Rate", false, true, 1}}));
}

}  // namespace
