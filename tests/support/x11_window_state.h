// What the X window manager sees of a window, read through a connection of
// the test's own (Xlib stays out of the files that include JUCE and gtest,
// whose names its macros would break). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yelt::test {

// The atom names of the window's _NET_WM_STATE; empty without a display.
std::vector<std::string> netWmStates(unsigned long window);
// The first picture of the window's _NET_WM_ICON (32-bit ARGB, rows top to
// bottom); empty without one.
struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};
WindowIcon netWmIcon(unsigned long window);
// True when the window manager lists the window among its clients.
bool managedByWindowManager(unsigned long window);
// The top left corner of the window manager's frame on the screen (the
// window's inside less the frame's _NET_FRAME_EXTENTS); nothing before the
// window manager framed it.
std::optional<std::array<int, 2>> frameCorner(unsigned long window);

}  // namespace yelt::test
