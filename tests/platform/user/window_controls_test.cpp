// The controls query: answers read back as written whatever the texts hold,
// malformed answers refused whole, and a query to a gone or silent window
// ending with nothing.

#include <gtest/gtest.h>

#include <thread>

#include "platform/user/window_controls.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace platform::user;

class WindowControls : public yelt::test::MachineTest {};

TEST_F(WindowControls, AnswersReadBackAsWrittenWhateverTheTextsHold) {
  // The texts hold tabs, line breaks and backslashes, and the last entry is all empty, to show
  // that escaping keeps one line per control.
  const std::vector<control_state> controls = {
      {100, "SysListView32", "ASIO Settings", true, true, 0},
      {110, "Static", "Playback: OK   Recording: ERR\nNominal: 1 / 2", true, false, -1},
      {102, "Button", "tab\there, back\\slash, \\n not a break", false, true, 1},
      {0, "", "", false, false, -1},
  };
  const auto text = format_controls(controls);
  // Four controls give exactly four line ends, so the break inside the second text must come out
  // escaped, not raw.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(parse_controls(text), controls);
  // An empty answer is an empty list, not a failure.
  EXPECT_EQ(parse_controls(""), std::vector<control_state>{});
}

TEST_F(WindowControls, AMalformedAnswerIsRefusedWhole) {
  // Each text breaks one rule: no final line end, five fields instead of six, a flag of 2, a
  // non-numeric first field, an empty number field, an unknown escape, a trailing backslash, or a
  // good line followed by a bad one; any one of these rejects the whole answer.
  for (const char* text : {"100\tStatic\t1\t1\t-1\tok",  // no line end
                           "100\tStatic\t1\t1\t-1\n",     // a field short
                           "100\tStatic\t2\t1\t-1\tx\n", "x\tStatic\t1\t1\t-1\tx\n", "100\tStatic\t1\t1\t\tx\n",
                           "100\tStatic\t1\t1\t-1\tbad \\x escape\n", "100\tStatic\t1\t1\t-1\tends in \\\n",
                           "100\tStatic\t1\t1\t-1\tok\ngarbage\n"})
    EXPECT_EQ(parse_controls(text), std::nullopt) << text;
}

TEST_F(WindowControls, TheOwnersAnswerArrivesAndAGoneWindowGivesNothing) {
  const auto owner = create_window("Panel", "Panel");
  const std::vector<control_state> shown = {{101, "ComboBox", "48000 Hz", true, true, 1}};
  // The owner's loop runs on another thread: it takes the query message, whose wparam carries the
  // window to reply to, and answers it with the shown list.
  std::thread loop([&] {
    posted_message m;
    ASSERT_TRUE(get_message(owner, m, 5000));
    ASSERT_EQ(m.message, wm_query_controls);
    EXPECT_TRUE(answer_controls_query(static_cast<window_handle>(m.wparam), shown));
  });
  EXPECT_EQ(query_window_controls(owner, 5000), shown);
  loop.join();
  // The loop thread has ended, so nothing answers and the 20 ms wait runs out with no result.
  EXPECT_EQ(query_window_controls(owner, 20), std::nullopt) << "nobody answers";
  destroy_window(owner);
  EXPECT_EQ(query_window_controls(owner, 5000), std::nullopt);
  // The empty list shows that no window, reply windows included, remains after the queries,
  // answered or not.
  EXPECT_EQ(list_windows().size(), 0u) << "a reply window was left behind";
}

}  // namespace
