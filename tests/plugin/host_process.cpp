/*
 * Runs a command through the shell with stdout and stderr redirected into log. It returns the exit
 * status, or -1 if the process did not exit normally, and the log's full text.
 */
#include "tests/plugin/host_process.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace yelt::test {

HostRun runHostProcess(const std::string& command, const std::filesystem::path& log) {
  HostRun run;
  const int status = std::system((command + " > " + log.string() + " 2>&1").c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(log);
  std::ostringstream text;
  text << file.rdbuf();
  run.output = text.str();
  return run;
}

}  // namespace yelt::test
