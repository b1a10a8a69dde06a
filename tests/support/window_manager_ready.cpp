/*
 * Polls the root window's _NET_SUPPORTING_WM_CHECK property on a private display connection, up to
 * 100 times and 100 ms apart, about 10 s in all. The connection is closed whatever the result.
 */
#include "tests/support/window_manager_ready.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace yelt::test {
namespace {

// The window manager names its check window on the root window.
bool window_manager_answers(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for one window-typed item. Only a successful read of exactly one item counts as an
  // answer, and Xlib's buffer is freed on either outcome.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     data != nullptr && count == 1;
  if (data) XFree(data);
  return found;
}

}  // namespace

bool wait_for_window_manager() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool answered = false;
  // The assignment inside the condition keeps the last result. The sleep runs only after a miss,
  // so a running window manager is found at once.
  for (int attempt = 0; attempt < 100 && !(answered = window_manager_answers(display)); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XCloseDisplay(display);
  return answered;
}

}  // namespace yelt::test
