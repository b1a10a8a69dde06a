#pragma once
// Drives real windows from outside as a user would, under the test's X
// display: the pointer and the keyboard through xdotool, the window's
// geometry as the X server has it, and screenshots through ImageMagick's
// import. Shared by the window tests of the editor, the control panel and
// the setup utility. Each call runs the tool and fails the running test
// (with the tool's words) when it fails.
//
// Threads: any; the display lock (tests with WINDOWS) keeps two tests from
// moving the pointer at once.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yelt::test {

struct window_geometry {
  int x = 0, y = 0;  // of the window's inside, on the screen
  int width = 0, height = 0;
};

// A screenshot: 8-bit red, green and blue, rows top to bottom.
struct rgb_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;

  std::array<std::uint8_t, 3> at(int x, int y) const {
    const auto* p = &bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

namespace window_driver {

std::optional<window_geometry> geometry(unsigned long window);
// True once the window's place and size have not changed for `still`
// (a program may move its window after the window manager framed it);
// false when it still moves at the limit.
bool holds_still(unsigned long window, std::chrono::milliseconds still = std::chrono::milliseconds(500),
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
// Asks the window manager to make the window the active one, as a click on
// it would (a closed window hands the keyboard to no other by itself).
void activate(unsigned long window);
// Asks the window manager to minimise the window.
void minimise(unsigned long window);
// The window's title as the window manager shows it.
std::string title(unsigned long window);
// True while the window is mapped and viewable.
bool viewable(unsigned long window);
// The window that has the keyboard focus (0 when none).
unsigned long focused_window();
// The first visible window whose name matches the regular expression, as
// soon as one is mapped; 0 when none comes within the limit (in seconds).
unsigned long find_window(const std::string& name_pattern, int limit_seconds = 20);

// Pointer moves and clicks, in screen coordinates or relative to a window.
void move_pointer(int screen_x, int screen_y);
void move_pointer_in(unsigned long window, int x, int y);
std::array<int, 2> pointer_position();
void click(int button = 1);
void double_click(int button = 1);
void press(int button = 1);
void release(int button = 1);
// Press at `from`, move in steps to `to`, release; points inside the window.
void drag_in(unsigned long window, std::array<int, 2> from, std::array<int, 2> to, int steps = 10);
void key(const std::string& keys);
// Types the text character by character into the focused window.
void type(const std::string& text);

// Fails (nothing) when the window is gone before or while it is read.
std::optional<rgb_image> screenshot(unsigned long window);

// Reads "P6" PPM bytes (what import writes for ppm:-); nothing when malformed.
std::optional<rgb_image> parse_ppm(const std::vector<std::uint8_t>& bytes);

}  // namespace window_driver

// The window id in a line "... window 0x<hex> ..."; nothing without one.
std::optional<unsigned long> window_id_in(const std::string& line);

}  // namespace yelt::test
