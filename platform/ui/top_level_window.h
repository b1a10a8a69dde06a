#pragma once
// A window of its own on the desktop: the main window (caption, system menu
// and minimise box) or a pop-up tool window (caption, system menu, small
// frame). Its size is its inside; the desktop adds the frame. The close box
// sends wm_close, which the program answers. Main thread.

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

 protected:
  void paint(juce::Graphics& g) override;
  void userTriedToCloseWindow() override;

 private:
  frame_style style_;
};

}  // namespace platform::ui
