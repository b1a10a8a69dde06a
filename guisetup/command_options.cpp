/*
 * Scans the line once, token by token, and stops at the first empty token, which only happens once
 * blanks run to the end of the line; boolean options are only ever switched on.
 */
#include "guisetup/command_options.h"

namespace guisetup {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

command_options parse_command_line(std::string_view line) {
  command_options options;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    const std::string_view token = line.substr(at, end - at);
    at = end;
    if (token.empty()) break;
    if (token == "/q") {
      options.quiet = true;
    } else if (token == "/u") {
      options.uninstall = true;
    } else if (token == "/coinstaller") {
      options.coinstaller = true;
    } else if (token == "/noasio") {
      options.no_asio = true;
    } else if (starts_with(token, "/id:")) {
      const std::string_view id = token.substr(4);
      // An empty ID, or one of 68 or more characters, leaves any earlier accepted ID in place; a
      // later valid "/id:" replaces an earlier one.
      if (!id.empty() && id.size() <= max_hardware_id_length) options.hardware_id = std::string(id);
    } else if (starts_with(token, "/run:")) {
      options.run_program = std::string(token.substr(5));
      while (at < line.size() && blank(line[at])) ++at;
      options.run_arguments = std::string(line.substr(at));
      break;
    }
    // "/setup" and unknown words have no effect.
  }
  return options;
}

}  // namespace guisetup
