/*
 * Routes every message box through one replaceable callback. The callback is kept in a
 * function-local static and guarded by a function-local mutex. show_message_box copies the
 * installed callback under the lock and calls the copy after releasing it. When no callback is
 * installed, the box is printed to standard error and answered with its first button.
 */
#include "platform/user/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform::user {
namespace {

const char* icon_word(box_icon icon) {
  switch (icon) {
    case box_icon::error: return "error";
    case box_icon::warning: return "warning";
    case box_icon::information: return "information";
    case box_icon::question: return "question";
    // A box without an icon still gets the generic "message" label.
    case box_icon::none: break;
  }
  return "message";
}

box_answer write_to_standard_error(const message_box& box) {
  std::fprintf(stderr, "[%s] %s\n%s\n", icon_word(box.icon), box.caption.c_str(), box.text.c_str());
  return default_answer(box.buttons);
}

std::mutex& shower_mutex() {
  static std::mutex mutex;
  return mutex;
}

message_box_shower& installed_shower() {
  static message_box_shower shower;
  return shower;
}

}  // namespace

box_answer default_answer(box_buttons buttons) {
  switch (buttons) {
    case box_buttons::ok:
    case box_buttons::ok_cancel: return box_answer::ok;
    case box_buttons::abort_retry_ignore: return box_answer::abort;
    case box_buttons::yes_no_cancel:
    case box_buttons::yes_no: return box_answer::yes;
    case box_buttons::retry_cancel: return box_answer::retry;
  }
  return box_answer::ok;
}

box_answer show_message_box(const message_box& box) {
  // The copy keeps a shower alive and callable even if another thread replaces the installed one
  // while this box is showing.
  message_box_shower shower;
  {
    std::lock_guard lock(shower_mutex());
    shower = installed_shower();
  }
  // An empty std::function converts to false, and that selects the standard-error default.
  return shower ? shower(box) : write_to_standard_error(box);
}

message_box_shower install_message_box_shower(message_box_shower shower) {
  std::lock_guard lock(shower_mutex());
  // The previous shower is handed back, so a test can restore it when it finishes.
  return std::exchange(installed_shower(), std::move(shower));
}

}  // namespace platform::user
