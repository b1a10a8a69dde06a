#pragma once
// The control panel's start: one panel per machine. When a panel's window
// exists, it is restored and raised and this start ends with 0; otherwise
// the main window is shown and the message loop runs until it closes.
// Main thread, with JUCE's GUI set up.

#include <string_view>

namespace audcp {

// The exit code.
int run_control_panel(std::string_view command_line);

}  // namespace audcp
