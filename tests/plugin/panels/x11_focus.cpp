/*
 * Opens its own X display connection, sets the input focus to no window, and syncs before closing
 * the connection.
 */
#include "tests/plugin/panels/x11_focus.h"

#include <X11/Xlib.h>

namespace yelt::test {

bool takeInputFocusAway() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSetInputFocus(display, None, RevertToNone, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace yelt::test
