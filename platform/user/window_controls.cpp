/*
 * Passes one window's control states to another process through a file. The asker creates a reply
 * window, posts wm_query_controls carrying its handle to the target, and waits for the same
 * message to come back on the reply window. The answerer writes a file named after the reply
 * handle through a temporary and a rename, then posts. Each control is one newline-ended line of
 * six tab-separated fields: id, class name, enabled, visible, selection, text. Backslash, tab and
 * newline are escaped in the two texts.
 */
#include "platform/user/window_controls.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace platform::user {
namespace {

// The most lines parse_controls accepts before refusing the whole answer.
constexpr std::size_t max_controls = 1024;
// Answer files above 1 MiB are not read.
constexpr std::uintmax_t max_answer_bytes = 1 << 20;

// Escaping keeps tabs and newlines inside texts from splitting fields or lines: a text holding a
// tab is written as backslash, t.
void escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the text is rejected, as is any escape
    // other than the three known ones.
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') out += '\\';
    else if (text[i] == 't') out += '\t';
    else if (text[i] == 'n') out += '\n';
    else return std::nullopt;
  }
  return out;
}

template <class Number>
bool read_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole field must be consumed, so trailing characters, empty fields and out-of-range values
  // fail.
  return error == std::errc() && end == text.data() + text.size();
}

bool read_flag(std::string_view text, bool& out) {
  // Only exactly "0" or "1" counts.
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

// The first five fields must each end at a tab, and the sixth takes the rest of the line. Example:
// "7\tButton\t1\t0\t0\tOK" gives id 7, class Button, enabled, hidden, selection 0, text OK.
std::optional<control_state> parse_line(std::string_view line) {
  std::string_view fields[6];
  for (int f = 0; f < 6; ++f) {
    const auto end = f == 5 ? std::string_view::npos : line.find('\t');
    if (f < 5 && end == std::string_view::npos) return std::nullopt;
    fields[f] = line.substr(0, end);
    line.remove_prefix(f == 5 ? line.size() : end + 1);
  }
  control_state c;
  auto class_name = unescape(fields[1]);
  auto text = unescape(fields[5]);
  if (!class_name || !text || !read_number(fields[0], c.id) || !read_flag(fields[2], c.enabled) ||
      !read_flag(fields[3], c.visible) || !read_number(fields[4], c.selection))
    return std::nullopt;
  c.class_name = std::move(*class_name);
  c.text = std::move(*text);
  return c;
}

// The reply handle's number names the file, so asker and answerer agree on the path without more
// messages.
std::filesystem::path answer_path(window_handle reply) {
  return window_table_folder() / ("controls-" + std::to_string(reply));
}

}  // namespace

// Every line ends with a newline, which parse_controls requires.
std::string format_controls(const std::vector<control_state>& controls) {
  std::string out;
  for (const auto& c : controls) {
    out += std::to_string(c.id) + '\t';
    escape_into(out, c.class_name);
    out += std::string("\t") + (c.enabled ? "1" : "0") + '\t' + (c.visible ? "1" : "0") + '\t' +
           std::to_string(c.selection) + '\t';
    escape_into(out, c.text);
    out += '\n';
  }
  return out;
}

std::optional<std::vector<control_state>> parse_controls(std::string_view text) {
  std::vector<control_state> controls;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A last line without a newline, or a 1025th line, fails the whole parse. Empty text gives an
    // empty list, not nothing.
    if (end == std::string_view::npos || controls.size() == max_controls) return std::nullopt;
    auto c = parse_line(text.substr(0, end));
    if (!c) return std::nullopt;
    controls.push_back(std::move(*c));
    text.remove_prefix(end + 1);
  }
  return controls;
}

std::optional<std::vector<control_state>> query_window_controls(window_handle window, std::uint32_t timeout_ms) {
  const auto reply = create_window("ControlsQuery", std::to_string(getpid()));
  if (reply == 0) return std::nullopt;
  std::optional<std::vector<control_state>> answer;
  posted_message m;
  // Times out to nothing. Only a wm_query_controls message on the reply window counts as the
  // answer.
  if (post_message(window, wm_query_controls, reply, 0) && get_message(reply, m, timeout_ms) &&
      m.message == wm_query_controls) {
    std::error_code error;
    const auto path = answer_path(reply);
    // The size is checked before reading; a missing file fails here.
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size <= max_answer_bytes) {
      std::ifstream in(path, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      answer = parse_controls(text);
    }
    // The file is removed whether or not it parsed.
    std::filesystem::remove(path, error);
  }
  destroy_window(reply);
  return answer;
}

bool answer_controls_query(window_handle reply, const std::vector<control_state>& controls) {
  const auto path = answer_path(reply);
  auto temporary = path;
  temporary += ".part";
  {
    // Written under a .part name and renamed, so the asker never reads a half-written answer. The
    // message is posted only after the rename. A failed flush returns false before anything is
    // posted.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << format_controls(controls);
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error && post_message(reply, wm_query_controls, 0, 0);
}

}  // namespace platform::user
