#pragma once
// Runs a host program (vst2host) in a fresh process through the shell, its
// output and errors into a log file, and answers the exit code and the log.

#include <filesystem>
#include <string>

namespace yelt::test {

struct HostRun {
  int exitCode = -1;
  std::string output;
};

HostRun runHostProcess(const std::string& command, const std::filesystem::path& log);

}  // namespace yelt::test
