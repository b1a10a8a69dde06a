#pragma once
// A window of its own on the desktop: the main window (caption, system menu
// and minimise box) or a pop-up tool window (caption, system menu, small
// frame). Its size is its inside; the desktop adds the frame. The close box
// sends wm_close, which the program answers. Main thread.

#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

enum class frame_style { main_window, tool_window };

class top_level_window : public window {
 public:
  top_level_window(std::string class_name, std::string title, frame_style style);
  ~top_level_window() override;

  frame_style style() const { return style_; }
  // Puts the window on the desktop and shows it.
  void show();
  bool on_desktop() const { return isOnDesktop(); }
  void restore_and_raise();
  bool minimised() const;
  // The desktop's id of the window (the X window) while it is shown; 0 otherwise.
  unsigned long native_id() const;
  // The corner of the window's frame on the screen, as the X server has it
  // (the inside's corner while not shown). A top-level window placed before
  // it is shown has its frame's corner there.
  juce::Point<int> frame_corner() const;
  // Shows the window with its frame's corner there. The window manager
  // frames and places a new window on its own time, and where JUCE's
  // request lands depends on what it knew of the frame then: the window is
  // moved by what the X server shows is off until it holds still there
  // (two seconds at most).
  void show_at(juce::Point<int> corner);

 protected:
  void paint(juce::Graphics& g) override;
  void userTriedToCloseWindow() override;
  // A window given the keyboard hands it to its focused control.
  void focusGained(FocusChangeType cause) override;

 private:
  class settler;
  frame_style style_;
  std::unique_ptr<settler> settler_;
};

}  // namespace platform::ui
