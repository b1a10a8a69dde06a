#pragma once
// The window messages of the control panel and the setup wizard: a message
// is {message, wParam, lParam} as the system defines it, with the system's
// numbers, so code written against the system's documentation reads the
// same here. Controls tell their parent through these; lParam of a
// notification names the control by its handle, or (list notifications)
// points to a record that lives for the duration of the send. No state.

#include <cstdint>

namespace platform::ui {

// A window's handle: a small number, never a pointer; 0 is no window.
using hwnd = std::uint32_t;

struct message {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

inline constexpr std::uint32_t wm_destroy = 0x0002;
inline constexpr std::uint32_t wm_close = 0x0010;
inline constexpr std::uint32_t wm_notify = 0x004E;
inline constexpr std::uint32_t wm_command = 0x0111;
inline constexpr std::uint32_t wm_timer = 0x0113;
inline constexpr std::uint32_t wm_hscroll = 0x0114;
inline constexpr std::uint32_t wm_vscroll = 0x0115;
inline constexpr std::uint32_t wm_devicechange = 0x0219;
inline constexpr std::uint32_t wm_user = 0x0400;

// Command notification codes (high word of wm_command's wParam).
inline constexpr std::uint32_t bn_clicked = 0;
inline constexpr std::uint32_t cbn_selchange = 1;

// Scroll codes (low word of wm_hscroll's and wm_vscroll's wParam; the high
// word carries the position for thumb_position and thumb_track).
enum scroll_code : std::uint32_t {
  sb_line_up = 0,
  sb_line_down = 1,
  sb_page_up = 2,
  sb_page_down = 3,
  sb_thumb_position = 4,
  sb_thumb_track = 5,
  sb_top = 6,
  sb_bottom = 7,
  sb_end_scroll = 8,  // a slider's end of tracking
};

// List view: an item's state changed (wm_notify).
inline constexpr int lvn_item_changed = -101;
inline constexpr std::uint32_t lvis_focused = 0x1;
inline constexpr std::uint32_t lvis_selected = 0x2;

struct notify_header {
  hwnd from = 0;
  std::uint32_t id = 0;
  int code = 0;
};

struct list_view_change {
  notify_header header;
  int item = -1;
  std::uint32_t new_state = 0;
  std::uint32_t old_state = 0;
};

constexpr std::uint64_t make_wparam(std::uint32_t low, std::uint32_t high) {
  return (std::uint64_t{high & 0xFFFF} << 16) | (low & 0xFFFF);
}
constexpr std::uint32_t low_word(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xFFFF); }
constexpr std::uint32_t high_word(std::uint64_t value) { return static_cast<std::uint32_t>((value >> 16) & 0xFFFF); }

}  // namespace platform::ui
