// The machine's window table: windows found by class and title, messages
// posted to the owner's loop in order up to the queue's quota, single
// windows made once however many programs start together, loops that end
// with their window, the windows of ended processes, simulated or real,
// ignored, and a loop's poll of its empty queue that touches no file.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"
#include "platform/core/process.h"
#include "platform/user/file_api.h"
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

// Programs that start together each ask for the one panel window: one makes
// it, the others find it.
TEST_F(WindowTable, ProgramsStartedTogetherMakeOneSingleWindow) {
  constexpr int programs = 4;
  std::vector<std::unique_ptr<yelt::test::child_process>> children;
  for (int i = 0; i < programs; ++i)
    children.push_back(std::make_unique<yelt::test::child_process>([](yelt::test::child_process::link& link) {
      if (!link.wait_for_go()) return 1;
      const single_window w = create_single_window("Panel", "Panel");
      link.report(w.created != 0 ? "created " + std::to_string(w.created) : "found " + std::to_string(w.existing));
      link.wait_for_go();  // keeps its window until the parent has looked
      return 0;
    }));
  for (auto& child : children) child->go();
  std::vector<std::string> created;
  std::set<std::string> windows;
  for (auto& child : children) {
    const auto report = child->next_report();
    ASSERT_TRUE(report);
    if (report->rfind("created ", 0) == 0) created.push_back(*report);
    windows.insert(report->substr(report->find(' ') + 1));
  }
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(windows.size(), 1u) << "every program names the one window";
  EXPECT_EQ(std::to_string(find_window("Panel", "Panel")), *windows.begin());
  for (auto& child : children) {
    child->go();
    EXPECT_EQ(child->finish(), 0);
  }
  // Once its program has gone, the next one makes it again.
  const single_window again = create_single_window("Panel", "Panel");
  EXPECT_NE(again.created, 0u);
  EXPECT_EQ(again.existing, 0u);
  EXPECT_EQ(create_single_window("Panel", "Panel").existing, again.created);
  destroy_window(again.created);
}

// A queue holds the quota of messages not yet taken; a post beyond fails
// and drops the new message, and taking one makes room again.
TEST_F(WindowTable, AQueueHoldsItsQuotaAndAPostBeyondFails) {
  const window_handle w = create_window("Panel", "Panel");
  ASSERT_NE(w, 0u);
  for (std::uint32_t i = 0; i < posted_message_quota; ++i) ASSERT_TRUE(post_message(w, 0x400, i, 0)) << i;
  EXPECT_FALSE(post_message(w, 0x400, posted_message_quota, 0));
  EXPECT_EQ(user::get_last_error(), common::error_not_enough_quota);
  posted_message m;
  ASSERT_TRUE(get_message(w, m, 0));
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_TRUE(post_message(w, 0x400, posted_message_quota + 1, 0));
  EXPECT_FALSE(post_message(w, 0x400, posted_message_quota + 2, 0));
  for (std::uint32_t i = 1; i < posted_message_quota; ++i) {
    ASSERT_TRUE(get_message(w, m, 0));
    ASSERT_EQ(m.wparam, i);
  }
  ASSERT_TRUE(get_message(w, m, 0));
  EXPECT_EQ(m.wparam, posted_message_quota + 1) << "the refused message was dropped";
  EXPECT_FALSE(get_message(w, m, 0));
  destroy_window(w);
  EXPECT_FALSE(post_message(w, 0x400, 0, 0));
  EXPECT_EQ(user::get_last_error(), common::error_invalid_window_handle);
}

// A loop polls its window every few milliseconds for the life of a
// program: a poll of an empty queue opens no file of the table, and a
// message posted since is still taken by the next poll, also once the
// queue's file was removed behind the window's back.
TEST_F(WindowTable, APollOfAnEmptyQueueOpensNoFileAndTheNextPollTakesAPost) {
  const window_handle w = create_window("Panel", "Panel");
  ASSERT_NE(w, 0u);
  posted_message m;
  ASSERT_TRUE(post_message(w, 0x400, 1, 0));
  ASSERT_TRUE(get_message(w, m, 0));
  EXPECT_EQ(m.wparam, 1u);

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, window_table_folder().c_str(), IN_OPEN), 0);
  for (int poll = 0; poll < 100; ++poll) ASSERT_FALSE(get_message(w, m, 0));
  alignas(inotify_event) char events[4096];
  const ssize_t opened = read(watch, events, sizeof events);
  std::string names;
  for (ssize_t at = 0; at < opened;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    names += std::string(event->len ? event->name : "(the folder)") + " ";
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  close(watch);
  EXPECT_LE(opened, 0) << "100 polls of an empty queue opened " << names;

  ASSERT_TRUE(post_message(w, 0x400, 2, 0));
  ASSERT_TRUE(get_message(w, m, 0));
  EXPECT_EQ(m.wparam, 2u);
  ASSERT_TRUE(std::filesystem::remove(window_table_folder() / (std::to_string(w) + ".queue")));
  EXPECT_FALSE(get_message(w, m, 0));
  ASSERT_TRUE(post_message(w, 0x400, 3, 0));
  ASSERT_TRUE(get_message(w, m, 0));
  EXPECT_EQ(m.wparam, 3u);
  EXPECT_FALSE(get_message(w, m, 0));
  destroy_window(w);
}

// Loops waiting for a window that is destroyed end at once, each on a
// handle of its own.
TEST_F(WindowTable, LoopsWaitingForADestroyedWindowEnd) {
  const window_handle w = create_window("Panel", "Panel");
  ASSERT_NE(w, 0u);
  std::vector<std::future<bool>> loops;
  for (int i = 0; i < 2; ++i)
    loops.push_back(std::async(std::launch::async, [w] {
      posted_message m;
      return get_message(w, m, 20000);
    }));
  // Lets both reach their wait; a loop that has not yet waited ends too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  destroy_window(w);
  for (auto& loop : loops) {
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a loop outlived its window";
    EXPECT_FALSE(loop.get());
  }
}

}  // namespace
