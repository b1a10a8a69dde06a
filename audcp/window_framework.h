#pragma once
// The panel's small window framework over the platform's window layer.
// WindowBase owns one window and destroys it with itself. CustomWindow makes
// a window of its own class (a child, or a pop-up tool window) whose
// messages all reach the object's handler; a second create of a live
// window brings it to the front instead. ChildControl makes the standard
// controls at their places in a parent. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/top_level_window.h"

namespace audcp {

class WindowBase {
 public:
  WindowBase() = default;
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // The window while it exists, else none.
  platform::ui::window* window() const { return window_.get(); }
  platform::ui::hwnd handle() const { return window_ ? window_->handle() : 0; }
  void destroy();

 protected:
  // Called just before the window goes.
  virtual void on_destroy() {}

  std::unique_ptr<platform::ui::window> window_;
};

enum class window_style { child, tool_popup };

class CustomWindow : public WindowBase {
 public:
  ~CustomWindow() override;

  // Makes the window (a child of parent at rect, or a pop-up whose inside is
  // rect's size, placed at rect's corner) and runs on_create; when it exists
  // already it is brought to the front. Answers the window's handle.
  platform::ui::hwnd create(const std::string& class_name, platform::ui::window* parent, const std::string& title,
                            window_style style, juce::Rectangle<int> rect, std::uint32_t id = 0);

  // Every message of the window. The default closes a pop-up on wm_close
  // (after the message returns) and answers 0 to the rest.
  virtual std::int64_t on_message(const platform::ui::message& m);

 protected:
  virtual void on_create() {}

 private:
  friend class custom_window_procedure;
  std::int64_t procedure(const platform::ui::message& m);
};

// The desktop's area, as the stored positions are tested against it.
juce::Rectangle<int> desktop_area();

struct ChildControl {
  // A standard control of that kind, made visible inside parent.
  static std::unique_ptr<platform::ui::control> create(platform::ui::control_kind kind, platform::ui::window& parent,
                                                       std::uint32_t id, const std::string& text,
                                                       juce::Rectangle<int> rect);
};

}  // namespace audcp
