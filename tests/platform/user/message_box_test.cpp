/*
 * Checks the message box call two ways. With no recorder installed, it prints an icon tag, the
 * caption and the text to standard error and answers the first button of each button set. With
 * recorders installed, the live inner one answers and records each box, and the outer one takes
 * over once the inner is gone. When all recorders are destroyed, the standard-error default
 * answers again.
 */
#include "platform/user/message_box.h"

#include <gtest/gtest.h>

#include "tests/support/message_box_recorder.h"

namespace {

using platform::user::box_answer;
using platform::user::box_buttons;
using platform::user::box_icon;

TEST(MessageBox, DefaultWritesToStandardErrorAndAnswersTheFirstButton) {
  struct row {
    box_buttons buttons;
    box_answer answer;
  };
  // Each row pairs a button set with the first button it offers, which the default answers: abort
  // for abort/retry/ignore and retry for retry/cancel.
  for (const row& r : {row{box_buttons::ok, box_answer::ok}, row{box_buttons::ok_cancel, box_answer::ok},
                       row{box_buttons::abort_retry_ignore, box_answer::abort},
                       row{box_buttons::yes_no_cancel, box_answer::yes}, row{box_buttons::yes_no, box_answer::yes},
                       row{box_buttons::retry_cancel, box_answer::retry}}) {
    testing::internal::CaptureStderr();
    box_answer answer = platform::user::show_message_box({"Caption", "Line one\nLine two", box_icon::error, r.buttons});
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, r.answer);
    // The line break inside the text is printed as is, after the line holding the tag and caption.
    EXPECT_EQ(written, "[error] Caption\nLine one\nLine two\n");
  }
}

TEST(MessageBox, RecorderSeesEveryBoxAndTheDefaultComesBack) {
  {
    // Recorders nest: while inner lives it answers and records, so outer records only box B, shown
    // after inner is gone, hence a size of 1 below.
    yelt::test::MessageBoxRecorder outer(box_answer::no);
    {
      yelt::test::MessageBoxRecorder inner(box_answer::cancel);
      EXPECT_EQ(platform::user::show_message_box({"A", "a", box_icon::warning, box_buttons::ok_cancel}),
                box_answer::cancel);
      const auto shown = inner.boxes();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].caption, "A");
      EXPECT_EQ(shown[0].icon, box_icon::warning);
    }
    EXPECT_EQ(platform::user::show_message_box({"B", "b", box_icon::question, box_buttons::yes_no}), box_answer::no);
    EXPECT_EQ(outer.boxes().size(), 1u);
  }
  // With both recorders destroyed the default is back: yes for yes/no, and the none icon is
  // printed with the message tag.
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::user::show_message_box({"C", "c", box_icon::none, box_buttons::yes_no}), box_answer::yes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[message] C\nc\n");
}

}  // namespace
