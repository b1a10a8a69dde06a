#pragma once
// The stand-in for the system's server registration tool ("regsvr32.exe"):
// loads an in-process server and calls its DllRegisterServer, or with "/u"
// its DllUnregisterServer. "/s" shows no boxes of its own (the server's
// own boxes still show). Its exit codes are what installers check.
// Runs once per process, on the calling thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform::com {

inline constexpr const char* register_tool_name = "regsvr32.exe";

enum register_exit : int {
  register_exit_ok = 0,
  register_exit_usage = 1,  // no file, an unknown option, or more than one file
  register_exit_load_failed = 3,
  register_exit_entry_missing = 4,
  register_exit_call_failed = 5,
};

// The file a command-line name stands for: a plain name is the machine's
// system folder's file; the file name part becomes the Linux one
// ("x.dll" -> "x.so").
std::filesystem::path server_file_of(std::string_view name);

// Runs the tool with its arguments (without the program name).
int run_register_server(std::span<const std::string> arguments);

}  // namespace platform::com
