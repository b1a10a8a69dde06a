/*
 * Checks that DISPLAY names a display that opens and that its window manager answers. Then, once
 * per process, it installs Xlib error handlers. onXError logs every error to stderr and fails the
 * running test, except for the vanished-window cases that isVanishedWindowRace picks out. Losing
 * the server connection ends the process at once.
 */
#include "tests/support/x_display.h"

#include "tests/support/window_manager_ready.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace yelt::test {
namespace {

// A window can vanish between two requests when its owner destroys it: the
// focus window that a query names, or the one focus is handed to.
bool isVanishedWindowRace(const XErrorEvent& event) {
  if (event.error_code == BadWindow || event.error_code == BadDrawable) {
    switch (event.request_code) {
      case X_GetWindowAttributes:
      case X_GetGeometry:
      case X_QueryTree:
      case X_GetProperty:
      case X_TranslateCoords:
      case X_QueryPointer:
        return true;
      default:
        return false;
    }
  }
  return event.error_code == BadMatch && event.request_code == X_SetInputFocus;
}

int onXError(Display* display, XErrorEvent* event) {
  char text[128] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  const bool race = isVanishedWindowRace(*event);
  std::fprintf(stderr, "X error %s: %s, request %d, resource 0x%lx\n", race ? "ignored" : "in test", text,
               event->request_code, event->resourceid);
  if (!race) ADD_FAILURE() << "X error: " << text << " (request " << int(event->request_code) << ")";
  // The return value is ignored by Xlib; returning lets the process carry on after the error.
  return 0;
}

int onXConnectionLost(Display*) {
  std::fprintf(stderr, "the X server went away\n");
  // _Exit ends the process at once, without running atexit handlers or static destructors.
  std::_Exit(1);
}

}  // namespace

::testing::AssertionResult displayForWindows() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0')
    return ::testing::AssertionFailure() << "no X display: tests that open windows run under scripts/with-display";
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return ::testing::AssertionFailure() << "cannot open the X display " << name;
  // This connection only probes that the display opens, so it is closed at once.
  XCloseDisplay(display);
  if (!wait_for_window_manager()) return ::testing::AssertionFailure() << "no window manager runs on " << name;
  // call_once installs the handlers once per process, however many tests call this, and only after
  // every check above has passed.
  static std::once_flag installed;
  std::call_once(installed, [] {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXConnectionLost);
  });
  return ::testing::AssertionSuccess();
}

}  // namespace yelt::test
