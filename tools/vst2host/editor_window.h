#pragma once
// The host's window that a plug-in's editor opens into: a top-level X window
// of a fixed size on its own display connection (DISPLAY), titled, closable
// by the window manager. Xlib stays in the .cpp, whose macros would break
// other headers.
//
// Threads: one thread makes, pumps, resizes and destroys it.

#include <cstdint>
#include <memory>
#include <string>

namespace yelt::vst2host {

class editor_window {
public:
  // Nothing made (see `error`) when the display cannot be opened.
  editor_window(const std::string& title, std::int32_t width, std::int32_t height);
  ~editor_window();
  editor_window(const editor_window&) = delete;
  editor_window& operator=(const editor_window&) = delete;

  bool made() const { return window_ != 0; }
  const std::string& error() const { return error_; }
  unsigned long id() const { return window_; }
  // The connection's descriptor, readable when events are waiting.
  int connection() const;

  // Takes the size at once (the window manager is told it is fixed).
  void resize(std::int32_t width, std::int32_t height);
  // Handles what is queued, reading the connection only when `readable`
  // (poll said so); true once the window manager asked to close it.
  bool handle_events(bool readable);

private:
  struct display;
  std::unique_ptr<display> display_;
  unsigned long window_ = 0;
  unsigned long delete_atom_ = 0;
  bool close_asked_ = false;
  std::string error_;
};

}  // namespace yelt::vst2host
