#pragma once
// For tests that open real windows. They need an X display (the test command
// gives one through scripts/with-display) and fail without one, never skip.
// A test process is the host of the plug-in's windows, and JUCE installs its
// X error handler only in a standalone application, so without a handler of
// ours Xlib's default one ends the process on the first error: the focus
// window JUCE asks about may belong to another client and be gone by the
// next request. Call from the test's thread before windows are made.

#include <gtest/gtest.h>

namespace yelt::test {

// Success when DISPLAY names a display that opens and its window manager
// runs (waited for, since it starts beside the test); then X errors that
// another client's vanished window causes are logged and ignored, and any
// other X error fails the running test.
::testing::AssertionResult displayForWindows();

}  // namespace yelt::test
