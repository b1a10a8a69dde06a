#include "platform/user/program_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "platform/core/machine_root.h"

extern char** environ;

namespace platform::user {
namespace {

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Runs in the forked child of a threaded process: only async-signal-safe
// calls. The grandchild execs; the child ends at once so the caller reaps it
// and the program is adopted by init. The exec's error goes back on report_fd.
[[noreturn]] void start_grandchild(const char* path, char* const* argv, int report_fd) {
  pid_t grandchild = fork();
  if (grandchild == 0) {
    // Every other descriptor closes on exec; the report pipe closes with it.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(path, argv, environ);
    int error = errno;
    ssize_t written = write(report_fd, &error, sizeof error);
    (void)written;
    _exit(127);
  }
  if (grandchild < 0) {
    int error = errno;
    ssize_t written = write(report_fd, &error, sizeof error);
    (void)written;
  }
  _exit(0);
}

}  // namespace

bool start_system_program(std::string_view windows_name, std::string_view arguments) {
  const std::filesystem::path folder = platform::system_folder();
  const std::string file_name = common::linux_file_name(windows_name);
  // Only a plain name inside the system folder: no separators, no "..".
  if (folder.empty() || file_name.empty() || file_name.find('/') != std::string::npos || file_name == "." ||
      file_name == "..") {
    return false;
  }
  const std::string path = (folder / file_name).string();
  if (!std::filesystem::is_regular_file(path)) return false;
  return start_program(path, arguments);
}

bool start_program(const std::filesystem::path& program, std::string_view arguments) {
  const std::string path = program.string();
  std::vector<std::string> words = split_arguments(arguments);
  words.insert(words.begin(), path);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    start_grandchild(path.c_str(), argv.data(), report[1]);
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe reaches end of file once the exec succeeded (or the grandchild ended).
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  return got == 0;
}

int run_program_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = arguments;
  words.insert(words.begin(), program.string());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform::user
