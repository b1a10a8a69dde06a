// Sent and posted messages, timers on the platform clock, string resources,
// fonts and the wait cursor.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/shared_fonts.h"
#include "platform/ui/string_table.h"
#include "platform/ui/wait_cursor.h"
#include "tests/platform/ui/message_recorder.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/juce_environment.h"

namespace {

using namespace platform::ui;
using yelt::test::MessageRecorder;

// Takes and clears the window's messages, checks that each is the given message and keeps only its
// wparam.
std::vector<std::uint64_t> wparams(MessageRecorder& w, std::uint32_t message) {
  std::vector<std::uint64_t> out;
  for (const auto& r : w.take()) {
    EXPECT_EQ(r.m.message, message);
    out.push_back(r.m.wparam);
  }
  return out;
}

TEST(UiMessages, SendIsADirectCallOnTheMainThreadOnly) {
  MessageRecorder w;
  // On the main thread send_message runs the handler at once and returns its result, which is 0
  // for the recorder.
  EXPECT_EQ(send_message(w.handle(), {0x541, 1, 1}), 0);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].m.lparam, 1);
  std::thread([&] { send_message(w.handle(), {0x541, 0, 0}); }).join();
  EXPECT_EQ(w.messages.size(), 1u) << "another thread's send reached the window";
}

TEST(UiMessages, PostsFromAnyThreadArriveInOrderOnTheMainThread) {
  MessageRecorder w;
  std::thread([&] {
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(post_message(w.handle(), {0x541, i, 0}));
  }).join();
  EXPECT_TRUE(w.messages.empty()) << "a post was delivered on the posting thread";
  // Nothing reaches the window until dispatch_pending, which delivers all three in posting order
  // and returns how many it delivered.
  EXPECT_EQ(dispatch_pending(), 3);
  EXPECT_EQ(wparams(w, 0x541), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(UiMessages, PostsToAGoneWindowFailOrAreDropped) {
  auto w = std::make_unique<MessageRecorder>();
  const auto gone = w->handle();
  // The post is accepted while the window lives; destroying the window discards it, so nothing is
  // delivered later.
  EXPECT_TRUE(post_message(gone, {0x541, 0, 0}));
  w.reset();
  // Posts to a destroyed window's handle or to handle 0 are refused.
  EXPECT_FALSE(post_message(gone, {0x541, 0, 0}));
  EXPECT_FALSE(post_message(0, {0x541, 0, 0}));
  EXPECT_EQ(dispatch_pending(), 0);
}

TEST(UiMessages, TimersFireOnThePlatformClockAndMissedPeriodsComeAsOne) {
  yelt::test::ScopedVirtualClock clock;
  MessageRecorder w;
  w.set_timer(106, 100);
  // The timer fires at 100 ms on the virtual clock, not at 99.
  clock.advance_ms(99);
  dispatch_pending();
  EXPECT_TRUE(w.messages.empty());
  clock.advance_ms(1);
  dispatch_pending();
  EXPECT_EQ(wparams(w, wm_timer), (std::vector<std::uint64_t>{106}));
  // 350 ms spans three more periods, yet only one wm_timer arrives.
  clock.advance_ms(350);
  dispatch_pending();
  EXPECT_EQ(wparams(w, wm_timer), (std::vector<std::uint64_t>{106}));

  w.set_timer(7, 5000);
  // Killing 106 before the clock moves means only timer 7 fires at 5000 ms.
  w.kill_timer(106);
  clock.advance_ms(5000);
  dispatch_pending();
  EXPECT_EQ(wparams(w, wm_timer), (std::vector<std::uint64_t>{7}));
  w.kill_timer(7);
  clock.advance_ms(10000);
  dispatch_pending();
  EXPECT_TRUE(w.messages.empty());
}

TEST(UiMessages, ATimerOfADestroyedWindowNeverFires) {
  yelt::test::ScopedVirtualClock clock;
  auto w = std::make_unique<MessageRecorder>();
  w->set_timer(1, 10);
  w.reset();
  clock.advance_ms(20);
  EXPECT_EQ(dispatch_pending(), 0);
}

TEST(UiResources, StringsByNumberWithQuestionMarksForAMissingOne) {
  const string_table table{{200, "Version"}, {202, "ASIO Settings"}, {9, std::string(3000, 'x')}};
  EXPECT_EQ(load_resource_text(table, 202), "ASIO Settings");
  EXPECT_EQ(load_resource_text(table, 201), "???");
  // A 3000-character entry comes back cut to 2047 characters.
  EXPECT_EQ(load_resource_text(table, 9).size(), 2047u);
}

TEST(UiResources, FontsTakeTheirWindowsNamesThroughTheSubstitution) {
  EXPECT_EQ(font_of(shared_font::message).getTypefaceName(), "Liberation Sans");
  EXPECT_EQ(font_of(shared_font::fixed).getTypefaceName(), "Liberation Mono");
  EXPECT_EQ(font_of(shared_font::fixed).getHeight(), 16.0f);
}

TEST(UiResources, TheWaitCursorLastsForItsScope) {
  {
    scoped_wait_cursor wait;
    EXPECT_TRUE(wait_cursor_shown());
  }
  EXPECT_FALSE(wait_cursor_shown());
}

}  // namespace
