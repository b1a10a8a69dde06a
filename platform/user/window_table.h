#pragma once
// The machine's table of top-level windows: each entry has a class name, a
// title and its owning process, lives as a file under the machine root
// (so every program of the machine sees it) and has a queue of posted
// messages that the owner's message loop takes, up to a quota of messages
// not yet taken (a post beyond it fails, as Windows' does). Entries of
// processes that have ended (simulated or real) are ignored, and removed
// when found. Any thread may find and post; the owner's threads take
// messages.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform::user {

using window_handle = std::uint32_t;  // 0: no window

struct posted_message {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

// Enters a top-level window of the current process; 0 when the table
// cannot be written or a name holds a line break.
window_handle create_window(std::string_view class_name, std::string_view title);
// Removes the window and its queue; messages still queued are dropped, and
// a loop waiting for the window returns false.
void destroy_window(window_handle window);

// For single-instance programs: enters the window unless a live window of
// the same class name and title exists, as one step across the machine's
// programs. Either the new window (created) or the one found (existing);
// both 0 when the table cannot be written.
struct single_window {
  window_handle created = 0;
  window_handle existing = 0;
};
single_window create_single_window(std::string_view class_name, std::string_view title);

// Whether the window is one of this process's (and not destroyed).
bool is_own_window(window_handle window);
// Every live window of the table, of every process, in handle order.
std::vector<window_handle> list_windows();
// The folder under the machine root that holds the table's files.
std::filesystem::path window_table_folder();

// The first live window whose class name and title equal these exactly, or 0.
window_handle find_window(std::string_view class_name, std::string_view title);

// The request to restore a window and bring it to the foreground, as the
// system's restore command; the owner's window layer carries it out.
inline constexpr std::uint32_t wm_syscommand = 0x0112;
inline constexpr std::uint64_t sc_restore = 0xF120;
// Asks the owner of another program's window to restore and raise it;
// false as post_message when the window is gone.
bool restore_and_raise(window_handle window);

// Posted messages a window's queue holds at most; a post beyond fails.
inline constexpr std::uint32_t posted_message_quota = 10000;

// Queues the message for the window's owner; false, with the thread's last
// error set, when the window is gone or its owner has ended
// (error_invalid_window_handle) or its queue holds the quota
// (error_not_enough_quota: the new message is dropped).
bool post_message(window_handle window, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);

// The owner's loop: the oldest posted message, waiting up to timeout_ms on
// the driver clock; false on time-out or for a window that is gone.
bool get_message(window_handle window, posted_message& out, std::uint32_t timeout_ms);

}  // namespace platform::user
