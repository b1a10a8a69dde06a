#pragma once
// The wait cursor over every window of the program while a long command
// runs on the main thread. Main thread.

namespace platform::ui {

void show_wait_cursor();
void restore_arrow_cursor();
bool wait_cursor_shown();

// Shows the wait cursor for the scope.
class scoped_wait_cursor {
 public:
  scoped_wait_cursor() { show_wait_cursor(); }
  ~scoped_wait_cursor() { restore_arrow_cursor(); }
  scoped_wait_cursor(const scoped_wait_cursor&) = delete;
  scoped_wait_cursor& operator=(const scoped_wait_cursor&) = delete;
};

}  // namespace platform::ui
