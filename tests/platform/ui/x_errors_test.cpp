// A protocol error, such as a property set under an atom the server does not
// know (what JUCE does when no window manager has made its atoms yet), is
// let pass instead of ending the program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include "platform/ui/x_errors.h"

TEST(XErrorTolerance, APropertyUnderAnUnknownAtomLeavesTheProgramRunning) {
  const platform::ui::x_error_tolerance tolerance;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no display";
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  const int before = platform::ui::x_error_tolerance::errors_ignored();
  const Atom unknown = None;
  const unsigned char value = 0;
  XChangeProperty(display, window, unknown, XA_ATOM, 32, PropModeReplace, &value, 0);
  XSync(display, False);
  EXPECT_EQ(platform::ui::x_error_tolerance::errors_ignored(), before + 1);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}
