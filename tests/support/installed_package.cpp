/*
 * Installs the whole package under a root folder by running the demo script's prepare step through
 * a shell, capturing everything it prints, and names the path where the plug-in ends up.
 */
#include "tests/support/installed_package.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace yelt::test {
namespace {

// Single quotes around a path for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool install_whole_package(const std::filesystem::path& root, std::string& said) {
  // 2>&1 merges error output into the stream read below, so said holds all the steps printed.
  const std::string command = "bash " + quoted(YELT_RUN_DEMO) + " " + quoted(YELT_BUILD_DIR) + " --prepare " +
                              quoted(root.string()) + " 2>&1";
  FILE* steps = popen(command.c_str(), "r");
  if (steps == nullptr) {
    said = "cannot run " + command;
    return false;
  }
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), steps) != nullptr) said += chunk.data();
  // pclose gives -1 when it fails; otherwise success needs a normal exit with status zero.
  const int status = pclose(steps);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path installed_plugin(const std::filesystem::path& root) {
  return root / "program files" / "YELT" / "QOV" / "YeltQovPlugin.so";
}

}  // namespace yelt::test
