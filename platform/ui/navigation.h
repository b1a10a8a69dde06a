#pragma once
// Keyboard navigation inside one top-level window, as the system's dialog
// navigation does it: Tab and Shift+Tab move the focus through the enabled,
// visible tab stops in the order the controls were made (descending into
// child windows), and the arrow keys move within a group of radio buttons,
// checking the button they reach (which tells its parent as a click);
// Enter presses the focused push button, else the window's default button.
// Main thread.

#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

enum class nav_key { tab, back_tab, next, previous, enter };

// True when the key moved the focus or the radio choice, or pressed a button.
bool navigate(window& root, nav_key key);
bool navigate(window& root, const juce::KeyPress& key);

// The radio buttons of a member's group, in order: from the group start
// before it up to the next group start.
std::vector<window*> radio_group(window& member);

}  // namespace platform::ui
