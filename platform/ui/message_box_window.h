#pragma once
// Message boxes in a window of the window layer: a program with windows
// installs this shower, and every box the user-mode components ask for
// (platform::user::show_message_box) is shown as a modal alert window with
// the set's buttons, answering the one pressed; a box closed without a
// button answers cancel where the set has one, else its first button. A box
// asked for off the main thread is shown on it while the asking thread
// waits.

#include <utility>

#include "platform/user/message_box.h"

namespace platform::ui {

platform::user::box_answer show_box_in_window(const platform::user::message_box& box);
// Installs show_box_in_window; answers the shower it replaced.
platform::user::message_box_shower install_window_message_box_shower();

// Boxes shown as windows while it lives (the window system running): the
// shower it replaced comes back at its end.
class window_message_boxes {
 public:
  window_message_boxes() : previous_(install_window_message_box_shower()) {}
  ~window_message_boxes() { platform::user::install_message_box_shower(std::move(previous_)); }
  window_message_boxes(const window_message_boxes&) = delete;
  window_message_boxes& operator=(const window_message_boxes&) = delete;

 private:
  platform::user::message_box_shower previous_;
};

}  // namespace platform::ui
