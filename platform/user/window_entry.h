#pragma once
// One entry of the machine's window table as its file holds it: class
// name, title, the owner's real process id and start time, and its
// simulated process, one per line. Any program of the machine may write
// these files, so reading takes the text as outside input. No state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::user {

struct window_entry {
  std::string class_name;
  std::string title;
  long pid = 0;
  std::string start_time;        // of the real process, against reuse of its id
  std::uint32_t process_id = 0;  // the simulated process

  bool operator==(const window_entry&) const = default;
};

// False when a text holds a line break (it could not be read back).
bool fits_window_entry(const window_entry& entry);
std::string format_window_entry(const window_entry& entry);
// The entry of a complete text, or nothing.
std::optional<window_entry> parse_window_entry(std::string_view text);

}  // namespace platform::user
