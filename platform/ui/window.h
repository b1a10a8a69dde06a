#pragma once
// A window of the control panel's and the setup wizard's window layer,
// drawn with JUCE: a handle, a class name, a text (a top-level window's
// title, a control's caption), a control id, a message handler, timers and
// one word of user data. Children are windows placed inside their parent.
//
// Threads: everything runs on JUCE's message thread (the program's main
// thread), except post_message, which any thread may call. send delivers at
// once on the main thread; posted messages and due timers are delivered by
// the message loop, or by dispatch_pending in a test. Timers run on the
// platform clock, so a test in virtual time fires them by advancing it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/ui/messages.h"

namespace platform::ui {

class window : public juce::Component {
 public:
  window(std::string class_name, std::string text, std::uint32_t id = 0);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  hwnd handle() const { return handle_; }
  const std::string& class_name() const { return class_name_; }
  std::uint32_t id() const { return id_; }
  const std::string& text() const { return text_; }
  void set_text(std::string text);

  // Places a child inside this window, shown unless it was hidden.
  void add_child(window& child);
  window* parent_window() const;
  // The window at the top of this one's chain of parents (itself if none).
  window& root_window();
  // The direct child with this control id, or none.
  window* child_by_id(std::uint32_t id) const;

  bool enabled() const { return isEnabled(); }
  void set_enabled(bool enabled) { setEnabled(enabled); }
  bool visible() const { return isVisible(); }
  void set_visible(bool visible) { setVisible(visible); }

  // The handler; unhandled messages answer 0.
  virtual std::int64_t handle_message(const message& m);
  // Delivers at once (main thread only; elsewhere nothing happens and 0).
  std::int64_t send(const message& m);

  // Keyboard navigation: a tab stop takes part in Tab; a group start
  // begins a group of radio buttons that the arrow keys move within.
  bool tab_stop() const { return tab_stop_; }
  void set_tab_stop(bool on) { tab_stop_ = on; }
  bool group_start() const { return group_start_; }
  void set_group_start(bool on) { group_start_ = on; }
  // The control of this window's root that has the keyboard focus.
  window* focused_control();
  void take_focus();

  // A timer sends wm_timer (wParam = its id) every period on the platform
  // clock; setting it again restarts it. Missed periods come as one.
  void set_timer(std::uint32_t timer_id, std::uint32_t period_ms);
  void kill_timer(std::uint32_t timer_id);

  void set_user_data(void* data) { user_data_ = data; }
  void* user_data() const { return user_data_; }

 protected:
  void parentHierarchyChanged() override;
  bool keyPressed(const juce::KeyPress& key) override;

 private:
  hwnd handle_;
  std::string class_name_;
  std::string text_;
  std::uint32_t id_;
  bool tab_stop_ = false;
  bool group_start_ = false;
  void* user_data_ = nullptr;
  hwnd focused_ = 0;  // of a root window
};

// The live window of a handle, or none (main thread).
window* from_handle(hwnd handle);
std::int64_t send_message(hwnd handle, const message& m);
// Queues the message for the main thread; false when the handle names no
// live window. A message for a window destroyed before delivery is dropped.
bool post_message(hwnd handle, const message& m);
// Delivers queued messages and due timers now (main thread); the message
// loop does the same when the platform clock or a post wakes it. Answers
// how many messages were delivered.
int dispatch_pending();

}  // namespace platform::ui
