#pragma once
// A top-level window entered in the machine's window table, so that other
// programs of the machine find it by class and title and post to it (the
// ASIO driver's 0x541, device-change notices). A thread of the link waits
// on the table's queue and posts each message on to the window's main
// thread; a restore request (wm_syscommand, sc_restore) restores and raises
// the window instead, and a controls query (wm_query_controls) is answered
// with what the window's controls show. The window must outlive its link; destroying the link
// removes the entry and joins its thread.

#include <memory>
#include <thread>

#include "platform/ui/top_level_window.h"
#include "platform/user/window_table.h"

namespace platform::ui {

class table_link {
 public:
  ~table_link();
  table_link(const table_link&) = delete;
  table_link& operator=(const table_link&) = delete;

  platform::user::window_handle table_handle() const { return table_handle_; }

  // Enters the window beside any others of its class and title; none when
  // the table cannot be written.
  static std::unique_ptr<table_link> enter(top_level_window& window);

  struct single_result {
    std::unique_ptr<table_link> link;             // the window was entered
    platform::user::window_handle existing = 0;   // or the one found
  };
  // Enters the window unless a live window of its class and title exists,
  // as one step across the machine's programs.
  static single_result enter_single(top_level_window& window);

 private:
  table_link(top_level_window& window, platform::user::window_handle table_handle);
  void pump();

  hwnd window_;
  platform::user::window_handle table_handle_;
  juce::Component::SafePointer<top_level_window> target_;
  std::thread thread_;
};

}  // namespace platform::ui
