// Takes the X input focus away from every window of the process, as when
// the user clicks another program's window (Xlib stays out of the files
// that include JUCE). Any thread.
#pragma once

namespace yelt::test {

// False without a display.
bool takeInputFocusAway();

}  // namespace yelt::test
