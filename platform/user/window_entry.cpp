/*
 * Turns a window-table entry into five newline-terminated lines and back: class name, title, pid,
 * start time and simulated process id, in that order. format_window_entry does no checking, so
 * fits_window_entry decides whether its text will parse back.
 */
#include "platform/user/window_entry.h"

#include <charconv>
#include <vector>

namespace platform::user {
namespace {

template <class Number>
bool read_entry_number(std::string_view text, Number& out) {
  // from_chars accepts no leading blank or plus sign, and a value past the type's range is an
  // error, so "12 " and "+12" both fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool fits_window_entry(const window_entry& e) {
  // Only the three strings need checking, because the formatted numbers hold no line break.
  for (std::string_view t : {std::string_view(e.class_name), std::string_view(e.title), std::string_view(e.start_time)})
    if (t.find('\n') != std::string_view::npos) return false;
  return true;
}

std::string format_window_entry(const window_entry& e) {
  return e.class_name + '\n' + e.title + '\n' + std::to_string(e.pid) + '\n' + e.start_time + '\n' +
         std::to_string(e.process_id) + '\n';
}

std::optional<window_entry> parse_window_entry(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 5) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // "a\nb\n12\nt\n3\n" parses; "a\nb\n12\nt\n3" (last line unterminated) and anything after the
  // fifth line fail, as does empty text.
  if (lines.size() != 5 || !text.empty()) return std::nullopt;
  window_entry e;
  e.class_name = lines[0];
  e.title = lines[1];
  e.start_time = lines[3];
  if (!read_entry_number(lines[2], e.pid) || !read_entry_number(lines[4], e.process_id)) return std::nullopt;
  return e;
}

}  // namespace platform::user
