/*
 * Drives the interface side through the machine host's control connection. Every request goes
 * through ask, which turns a missing answer or a non-success status into a failure text.
 * find_device has to run first, because it sets the device number that the script, packets and
 * state commands name. run_script hands over the script as a temporary file's path, and the two
 * parsers turn the packets and state answers into bytes and an interface_report.
 */
#include "tools/ksplay/host_interface.h"

#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <sstream>

#include "common/status.h"
#include "platform/core/clock.h"
#include "platform/user/ks_client.h"
#include "platform/user/port_channel.h"

namespace ksplay {

namespace {

constexpr std::uint32_t started_ms = 20000;

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The value after `key` up to the next space; empty when absent.
std::string field(const std::string& answer, const std::string& key) {
  // The key is sought after a space, so it never matches at the very start of the answer; the
  // value ends at the next space or at the end. In "ok monitor=0/1/2 switch-leds=none", monitor=
  // gives "0/1/2".
  const std::size_t at = answer.find(" " + key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + 1 + key.size();
  return answer.substr(start, answer.find(' ', start) - start);
}

template <typename T>
bool number(std::string_view text, T& out, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // The whole text must be one number that fits in T; trailing text, an empty string or an
  // out-of-range value fails.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<interface_report> parse_state_answer(const std::string& answer) {
  interface_report report;
  const std::string monitor = field(answer, "monitor=");
  // The monitor field is mode/routing/level; a third slash or any non-digit part makes the whole
  // answer unreadable.
  const std::size_t first = monitor.find('/'), second = monitor.find('/', first + 1);
  if (first == std::string::npos || second == std::string::npos ||
      !number(std::string_view(monitor).substr(0, first), report.monitor_mode_index) ||
      !number(std::string_view(monitor).substr(first + 1, second - first - 1), report.monitor_routing) ||
      !number(std::string_view(monitor).substr(second + 1), report.monitor_level))
    return std::nullopt;
  const std::string leds = field(answer, "switch-leds=");
  if (leds.empty()) return std::nullopt;
  // "none", or index:value entries joined by '/'.
  for (std::size_t start = 0; leds != "none" && start < leds.size();) {
    const std::size_t end = std::min(leds.find('/', start), leds.size());
    const std::string_view entry = std::string_view(leds).substr(start, end - start);
    if (entry.rfind("0:", 0) == 0 && !number(entry.substr(2), report.first_switch_led)) return std::nullopt;
    start = end + 1;
  }
  return report;
}

std::optional<std::vector<std::uint8_t>> parse_packets_answer(const std::string& answer) {
  const std::vector<std::string> words = words_of(answer);
  if (words.size() < 2 || words[0] != "packets") return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // The count after "packets" is never read; each following word must be exactly two hex digits,
  // so "packets 0" gives an empty byte list.
  for (std::size_t i = 2; i < words.size(); ++i) {
    std::uint8_t byte = 0;
    if (words[i].size() != 2 || !number(words[i], byte, 16)) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

host_interface::host_interface(const std::filesystem::path& root) : port_(user::host_socket_path(root)) {}

std::optional<std::string> host_interface::ask(const std::string& command, std::string* failure) {
  std::uint32_t status = 0;
  auto answer = port_.control(command, &status);
  if (!answer) {
    if (failure) *failure = "no machine host answers";
    return std::nullopt;
  }
  if (status != common::status_success) {
    if (failure) *failure = "the machine host refused \"" + command + "\": " + *answer;
    return std::nullopt;
  }
  return answer;
}

std::string host_interface::find_device(const std::vector<const char*>& filters) {
  std::string failure;
  const auto listed = ask("list", &failure);
  if (!listed) return failure;
  const std::vector<std::string> words = words_of(*listed);
  if (words.empty()) return "the machine host serves no device";
  device_ = words[0];
  // A host that has just attached its device may not have started it yet.
  for (const char* filter : filters)
    for (std::uint32_t waited = 0; user::ks_filter_path(filter).empty(); waited += 20) {
      if (waited >= started_ms) return std::string(filter) + " is not present";
      platform::the_clock().sleep_ms(20);
    }
  return {};
}

std::string host_interface::run_script(const std::string& text) {
  // The host reads the script from a file; its path is one word of the command.
  std::string path = (std::filesystem::temp_directory_path() / "ksplay-script-XXXXXX").string();
  // The command is split into words, so a path with white space would reach the host as several
  // words.
  if (path.find_first_of(" \t\r\n") != std::string::npos) return "the temporary folder's path holds a space";
  // mkstemp replaces the X's in place with a unique name and creates the file.
  const int fd = mkstemp(path.data());
  if (fd < 0) return "cannot write a script file";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  std::string failure;
  // ask leaves failure empty on success, and that empty text is this call's answer for success.
  if (written) ask("script " + device_ + " " + path, &failure);
  else failure = "cannot write a script file";
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return failure;
}

std::optional<std::vector<std::uint8_t>> host_interface::received_packets() {
  // device_ is what find_device set; before that call, the command names no device.
  const auto answer = ask("packets " + device_);
  return answer ? parse_packets_answer(*answer) : std::nullopt;
}

std::optional<interface_report> host_interface::report() {
  const auto answer = ask("state " + device_);
  return answer ? parse_state_answer(*answer) : std::nullopt;
}

}  // namespace ksplay
