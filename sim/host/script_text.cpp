/*
 * Turns script text into steps: parse_script cuts the text into lines, drops everything after '#',
 * splits each line on spaces, tabs and carriage returns, and hands the words to parse_line, which
 * checks the time and exactly one action form. The first bad line stops parsing and puts its line
 * number in error. The steps keep file order.
 */
#include "sim/host/script_text.h"

#include <charconv>
#include <sstream>

namespace sim::host {
namespace {

constexpr std::size_t max_line = 256;
// One day in milliseconds, 86,400,000; any larger time is rejected.
constexpr std::uint32_t max_at_ms = 24u * 3600u * 1000u;

bool number(std::string_view text, std::uint32_t high, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Accepts only a whole, non-empty decimal word no greater than high; a word such as "12x" fails
  // because end must reach the end of the word.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out <= high;
}

bool hex_byte(std::string_view text, std::uint8_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  // Exactly two hex digits, so "7" and "0x90" are both rejected.
  return ec == std::errc() && end == text.data() + text.size() && text.size() == 2;
}

bool pressed(std::string_view text, std::uint32_t& out) {
  if (text == "down") out = 1;
  else if (text == "up") out = 0;
  else return false;
  return true;
}

std::optional<script_step> parse_line(const std::vector<std::string_view>& w) {
  script_step step;
  // Every form needs at least a time, a verb and one argument.
  if (w.size() < 3 || !number(w[0], max_at_ms, step.at_ms)) return std::nullopt;
  script_action& a = step.action;
  std::uint32_t index = 0;
  if (w[1] == "switch" && w.size() == 4 && number(w[2], 4, index) && pressed(w[3], a.value)) {
    a.kind = script_action_kind::foot_switch;
    a.index = static_cast<std::uint8_t>(index);
  } else if (w[1] == "pedal" && w.size() == 3 && number(w[2], 127, a.value)) {
    a.kind = script_action_kind::pedal;
  } else if (w[1] == "pedal-switch" && w.size() == 3 && pressed(w[2], a.value)) {
    a.kind = script_action_kind::pedal_switch;
  } else if (w[1] == "setting" && w.size() == 4 && number(w[2], 3, index) && number(w[3], 127, a.value)) {
    a.kind = script_action_kind::setting;
    a.index = static_cast<std::uint8_t>(index);
  } else if (w[1] == "midi") {
    a.kind = script_action_kind::raw_midi;
    for (std::size_t i = 2; i < w.size(); ++i) {
      std::uint8_t byte = 0;
      if (!hex_byte(w[i], byte)) return std::nullopt;
      a.bytes.push_back(byte);
    }
    // A message must begin with a status byte, 0x80 or above; a line such as "10 midi 40" is
    // rejected.
    if (a.bytes.empty() || a.bytes[0] < 0x80) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return step;
}

}  // namespace

std::optional<std::vector<script_step>> parse_script(std::string_view text, std::string& error) {
  std::vector<script_step> steps;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a newline the rest of the text is the last line; a trailing newline empties text and
    // ends the loop without an extra empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Checked before the comment is cut, so comment text counts toward the 256 bytes.
    if (line.size() > max_line) {
      error = "line " + std::to_string(line_number) + ": longer than 256 bytes";
      return std::nullopt;
    }
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) w.push_back(line.substr(start, i - start));
    }
    // Blank and comment-only lines add no step but still advance the line count.
    if (w.empty()) continue;
    auto step = parse_line(w);
    // The 10001st accepted step fails; a bad line reports the syntax message even past the limit.
    if (!step || steps.size() >= max_script_steps) {
      error = "line " + std::to_string(line_number) +
              (step ? ": more than 10000 steps"
                    : ": expected <ms> switch <0..4> down|up, <ms> pedal <0..127>, <ms> pedal-switch down|up, "
                      "<ms> setting <0..3> <0..127> or <ms> midi <status byte> [<data byte>...]");
      return std::nullopt;
    }
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace sim::host
