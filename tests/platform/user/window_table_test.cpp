// The machine's window table: windows found by class and title, messages
// posted to the owner's loop in order, and the windows of ended processes,
// simulated or real, ignored.

#include <gtest/gtest.h>

#include <string>

#include "platform/core/process.h"
#include "platform/user/window_table.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform::user;

class WindowTable : public yelt::test::MachineTest {};

TEST_F(WindowTable, FindsByClassAndTitleAndDeliversPostedMessagesInOrder) {
  const window_handle panel = create_window("Panel", "Panel");
  const window_handle other = create_window("Panel", "Other title");
  ASSERT_NE(panel, 0u);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(find_window("Panel", "Panel"), panel);
  EXPECT_EQ(find_window("Panel", "Other title"), other);
  EXPECT_EQ(find_window("Other title", "Panel"), 0u);
  EXPECT_EQ(find_window("panel", "Panel"), 0u);

  ASSERT_TRUE(post_message(panel, 0x541, 1, 0));
  ASSERT_TRUE(post_message(panel, 0x541, 0, -1));
  posted_message m;
  ASSERT_TRUE(get_message(panel, m, 1000));
  EXPECT_EQ(m.message, 0x541u);
  EXPECT_EQ(m.wparam, 1u);
  EXPECT_EQ(m.lparam, 0);
  ASSERT_TRUE(get_message(panel, m, 1000));
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_EQ(m.lparam, -1);
  EXPECT_FALSE(get_message(panel, m, 20));
  EXPECT_FALSE(get_message(other, m, 0));

  destroy_window(panel);
  EXPECT_EQ(find_window("Panel", "Panel"), 0u);
  EXPECT_FALSE(post_message(panel, 0x541, 1, 0));
  destroy_window(other);
}

TEST_F(WindowTable, WindowsOfAnEndedSimulatedProcessAreIgnored) {
  platform::simulated_process program("panel");
  window_handle w = 0;
  {
    platform::process_scope scope(program);
    w = create_window("Panel", "Panel");
  }
  ASSERT_NE(w, 0u);
  EXPECT_EQ(find_window("Panel", "Panel"), w);
  program.end();
  EXPECT_EQ(find_window("Panel", "Panel"), 0u);
  EXPECT_FALSE(post_message(w, 0x541, 1, 0));
}

TEST_F(WindowTable, AnotherProgramsWindowReceivesAndVanishesWithIt) {
  yelt::test::child_process panel([](yelt::test::child_process::link& link) {
    const window_handle w = create_window("Panel", "Panel");
    link.report(std::to_string(w));
    posted_message m;
    while (get_message(w, m, 10000)) link.report(std::to_string(m.message) + " " + std::to_string(m.wparam));
    return 0;
  });
  const auto created = panel.next_report();
  ASSERT_TRUE(created);
  const auto w = static_cast<window_handle>(std::stoul(*created));
  ASSERT_NE(w, 0u);
  EXPECT_EQ(find_window("Panel", "Panel"), w);
  ASSERT_TRUE(post_message(w, 0x541, 1, 0));
  EXPECT_EQ(panel.next_report(), "1345 1");
  panel.kill();
  panel.finish();
  EXPECT_EQ(find_window("Panel", "Panel"), 0u);
  EXPECT_FALSE(post_message(w, 0x541, 1, 0));
}

}  // namespace
