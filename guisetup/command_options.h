#pragma once
// The setup program's command line. It is split into blank-separated
// tokens and each option is a whole token: "/q", "/u", "/coinstaller",
// "/noasio", "/setup", "/id:<hardware id>" and "/run:<program>"; every
// token after the "/run:" token belongs to that program. An ID longer than
// 67 characters is dropped (a cut ID would be a wrong one). Pure.

#include <optional>
#include <string>
#include <string_view>

namespace guisetup {

inline constexpr std::size_t max_hardware_id_length = 67;

struct command_options {
  bool quiet = false;
  bool uninstall = false;
  bool coinstaller = false;
  bool no_asio = false;
  std::optional<std::string> hardware_id;
  std::string run_program;    // empty: none
  std::string run_arguments;  // the rest of the command line after it
};

command_options parse_command_line(std::string_view line);

}  // namespace guisetup
