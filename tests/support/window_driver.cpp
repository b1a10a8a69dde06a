/*
 * Drives X from outside by running command-line tools (xdotool, xwininfo, ImageMagick's import
 * under timeout) through popen and parsing their text. run_tool captures the output, with stderr
 * merged in. run_checked adds a gtest failure on a nonzero exit, so a failed driver call fails the
 * test but still returns. Window ids go to the tools as hex text made by hex(). holds_still and
 * find_window repeat a query until a deadline. screenshot checks that the window exists before
 * import runs, and parse_ppm turns import's bytes into an rgb_image.
 */
#include "tests/support/window_driver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <sstream>
#include <thread>

namespace yelt::test {
namespace {

// After this many seconds, timeout sends KILL to import.
constexpr int kImportLimitSeconds = 20;

struct tool_run {
  int exit_code = -1;
  std::vector<std::uint8_t> output;
  std::string text() const { return std::string(output.begin(), output.end()); }
};

tool_run run_tool(const std::string& command) {
  tool_run run;
  // stderr is folded into the pipe, so a failure message carries the tool's own words.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // When popen fails, the run keeps exit_code -1 and an empty output.
  if (!pipe) return run;
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.insert(run.output.end(), buffer, buffer + got);
  const int status = pclose(pipe);
  // A child ended by a signal reports -1, the same as a failed popen.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

tool_run run_checked(const std::string& command) {
  tool_run run = run_tool(command);
  if (run.exit_code != 0) ADD_FAILURE() << command << " failed (" << run.exit_code << "): " << run.text();
  return run;
}

// For example, hex(27262983) gives "0x1a00007".
std::string hex(unsigned long window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

// "NAME=value" lines (xdotool --shell).
std::optional<long> shell_value(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  // The rfind with position 0 is a prefix test on "NAME=", so "X" matches "X=12" but not
  // "WIDTH=800". strtol then reads the decimal digits after the '='.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + "=", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  return std::nullopt;
}

}  // namespace

namespace window_driver {

void minimise(unsigned long window) { run_checked("xdotool windowminimize --sync " + hex(window)); }

void activate(unsigned long window) { run_checked("xdotool windowactivate --sync " + hex(window)); }

std::string title(unsigned long window) {
  auto text = run_checked("xdotool getwindowname " + hex(window)).text();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<window_geometry> geometry(unsigned long window) {
  const tool_run run = run_checked("xdotool getwindowgeometry --shell " + hex(window));
  const std::string text = run.text();
  const auto x = shell_value(text, "X"), y = shell_value(text, "Y"), width = shell_value(text, "WIDTH"),
             height = shell_value(text, "HEIGHT");
  // A failed run or any missing field gives nothing rather than a partial geometry.
  if (run.exit_code != 0 || !x || !y || !width || !height) return std::nullopt;
  return window_geometry{static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*width),
                         static_cast<int>(*height)};
}

// Samples every 50 ms and restarts the still period on each change. A failed read (nullopt) never
// counts as unchanged, so a window whose geometry cannot be read ends in false at the limit.
bool holds_still(unsigned long window, std::chrono::milliseconds still, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto last = geometry(window);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto now = geometry(window);
    const bool same = now && last && now->x == last->x && now->y == last->y && now->width == last->width &&
                      now->height == last->height;
    if (!same) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= still) {
      return true;
    }
  }
  return false;
}

bool viewable(unsigned long window) {
  // xwininfo's exit status is not checked: a vanished window prints no "Map State" line and so
  // reads as not viewable.
  return run_tool("xwininfo -id " + hex(window)).text().find("Map State: IsViewable") != std::string::npos;
}

unsigned long focused_window() {
  const tool_run run = run_tool("xdotool getwindowfocus -f");
  // The output is parsed as a decimal id; a failed run gives 0.
  return run.exit_code == 0 ? std::strtoul(run.text().c_str(), nullptr, 10) : 0;
}

unsigned long find_window(const std::string& name_pattern, int limit_seconds) {
  // Searched again until one shows: a search fails as a whole when a window
  // it looks at vanishes meanwhile (a second program's window closing).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // The do-while makes at least one search even when the limit is 0.
  do {
    const tool_run run = run_tool("xdotool search --onlyvisible --name '" + name_pattern + "'");
    std::istringstream lines(run.text());
    for (std::string line; run.exit_code == 0 && std::getline(lines, line);)
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) return std::strtoul(line.c_str(), nullptr, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

void move_pointer(int screen_x, int screen_y) {
  run_checked("xdotool mousemove " + std::to_string(screen_x) + " " + std::to_string(screen_y));
}

void move_pointer_in(unsigned long window, int x, int y) {
  run_checked("xdotool mousemove --window " + hex(window) + " " + std::to_string(x) + " " + std::to_string(y));
}

std::array<int, 2> pointer_position() {
  const std::string text = run_checked("xdotool getmouselocation --shell").text();
  return {static_cast<int>(shell_value(text, "X").value_or(-1)), static_cast<int>(shell_value(text, "Y").value_or(-1))};
}

void click(int button) { run_checked("xdotool click " + std::to_string(button)); }
// One xdotool run: a busy machine cannot stretch the clicks apart past the
// program's double-click time.
void double_click(int button) { run_checked("xdotool click --repeat 2 --delay 60 " + std::to_string(button)); }
void press(int button) { run_checked("xdotool mousedown " + std::to_string(button)); }
void release(int button) { run_checked("xdotool mouseup " + std::to_string(button)); }

// With steps 0 there are no moves: the press and the release both happen at `from`.
void drag_in(unsigned long window, std::array<int, 2> from, std::array<int, 2> to, int steps) {
  move_pointer_in(window, from[0], from[1]);
  press();
  for (int i = 1; i <= steps; ++i) {
    // Integer division truncates each intermediate point, and the last step lands exactly on `to`.
    // For example, x from 10 to 20 in 3 steps gives 13, 16, 20.
    move_pointer_in(window, from[0] + (to[0] - from[0]) * i / steps, from[1] + (to[1] - from[1]) * i / steps);
    // Each step is its own motion event for the program, as a hand makes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  release();
}

void key(const std::string& keys) { run_checked("xdotool key " + keys); }

void type(const std::string& text) {
  std::string quoted = "'";
  // Shell single-quoting: each ' becomes '\'' (close the quote, an escaped quote, reopen). For
  // example, it's is passed as 'it'\''s', so xdotool gets the text as one argument. The "--" keeps
  // text that starts with "-" from being read as an option.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  run_checked("xdotool type --delay 20 -- " + quoted + "'");
}

std::optional<rgb_image> screenshot(unsigned long window) {
  // import asks for a window to be clicked when the one it is given is gone
  // and waits for that click for ever, holding the pointer: the window must
  // exist as it starts, and one that vanishes meanwhile ends it by the limit.
  if (run_tool("xwininfo -id " + hex(window)).exit_code != 0) {
    ADD_FAILURE() << "no screenshot: window " << hex(window) << " is gone";
    return std::nullopt;
  }
  // import writes an 8-bit PPM to standard output, and timeout KILLs it at the limit.
  const tool_run run = run_checked("timeout -s KILL " + std::to_string(kImportLimitSeconds) + " import -silent -window " +
                                   hex(window) + " -depth 8 ppm:-");
  // run_checked has already reported this failure.
  if (run.exit_code != 0) return std::nullopt;
  auto image = parse_ppm(run.output);
  if (!image) ADD_FAILURE() << "import wrote no PPM image of window " << hex(window);
  return image;
}

std::optional<rgb_image> parse_ppm(const std::vector<std::uint8_t>& bytes) {
  // "P6" <white space> width <ws> height <ws> 255 <one white space> pixels;
  // comments ("#" to the end of the line) may stand between the fields.
  std::size_t at = 0;
  // Skips white space and '#' comments up to the end of their line; the newline itself is then
  // skipped as white space.
  const auto skip = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
  };
  // Stops reading digits once the value passes the limit, so a long digit run cannot overflow. For
  // example, with limit 255, "2560" stops at 256 and gives nothing.
  const auto number = [&](long limit) -> std::optional<long> {
    skip();
    long value = 0;
    const std::size_t start = at;
    while (at < bytes.size() && std::isdigit(bytes[at]) && value <= limit) value = value * 10 + (bytes[at++] - '0');
    if (at == start || value > limit) return std::nullopt;
    return value;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return std::nullopt;
  at = 2;
  const auto width = number(32767), height = number(32767), maximum = number(255);
  // The maximum must be exactly 255 (one byte per sample). Exactly one white-space byte must
  // follow it, and ++at consumes only that byte, so pixel bytes that look like white space are not
  // skipped.
  if (!width || !height || maximum != 255 || *width == 0 || *height == 0 || at >= bytes.size() ||
      !std::isspace(bytes[at]))
    return std::nullopt;
  ++at;
  // Width and height of at most 32767 keep this product small. For example, a 2×3 image needs 18
  // bytes.
  const std::size_t size = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3;
  // At this point at ≤ bytes.size(), so the subtraction cannot wrap. Bytes after the pixels are
  // ignored.
  if (bytes.size() - at < size) return std::nullopt;
  rgb_image image;
  image.width = static_cast<int>(*width);
  image.height = static_cast<int>(*height);
  image.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return image;
}

}  // namespace window_driver

std::optional<unsigned long> window_id_in(const std::string& line) {
  const std::size_t at = line.find("window 0x");
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  // +7 skips "window " and leaves strtoul at "0x", which base 16 accepts. For example, "... window
  // 0x2a ..." gives 42. No hex digits, or an id of 0, gives nothing.
  const unsigned long id = std::strtoul(line.c_str() + at + 7, &end, 16);
  if (end == line.c_str() + at + 7 || id == 0) return std::nullopt;
  return id;
}

}  // namespace yelt::test
