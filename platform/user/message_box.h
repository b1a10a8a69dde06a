#pragma once
// Message boxes of the user-mode components, through one seam. This layer
// never links a window toolkit: by default a box is written to standard error
// and answered with its default button. A program with a window layer
// installs a shower that really shows it; tests install a recorder. The
// shower is replaced under a lock and called outside it, from the thread
// that asks for the box.

#include <functional>
#include <string>

namespace platform::user {

enum class box_icon { none, error, warning, information, question };
enum class box_buttons { ok, ok_cancel, abort_retry_ignore, yes_no_cancel, yes_no, retry_cancel };

// The answers carry the system's button numbers.
enum class box_answer { ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7 };

// A box has no owner window.
struct message_box {
  std::string caption;
  std::string text;
  box_icon icon = box_icon::none;
  box_buttons buttons = box_buttons::ok;
};

using message_box_shower = std::function<box_answer(const message_box&)>;

// The first button of the set, which the default shower answers.
box_answer default_answer(box_buttons buttons);

// Shows a box through the installed shower and answers the pressed button.
box_answer show_message_box(const message_box& box);

// Installs a shower (an empty one restores the standard-error default) and
// returns the one it replaces.
message_box_shower install_message_box_shower(message_box_shower shower);

}  // namespace platform::user
