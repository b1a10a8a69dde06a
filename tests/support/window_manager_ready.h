#pragma once
// A display that has just come up (scripts/with-display starts the window
// manager beside the test) may have no window manager yet, and JUCE's
// windows made before it runs ask for its atoms and end the program with an
// X error. Programs that open windows first wait for it here.

namespace yelt::test {

// True once the display's window manager answers (at most 10 s).
bool wait_for_window_manager();

}  // namespace yelt::test
