/*
 * Spawns a program with its standard input and output on pipes and talks to it one line at a time:
 * ask writes a command, and read_line collects bytes into pending_ until a newline arrives or a
 * poll deadline passes. pending_ keeps whatever was read past a line, so read_line and read_to_end
 * lose no bytes between them. signal_and_wait and kill reap the child and set pid_ to -1, so the
 * destructor, which closes the input, waits and kills last, leaves a reaped child alone.
 */
#include "tests/support/probe_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <utility>

extern char** environ;

namespace yelt::test {

probe_process::probe_process(const std::string& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; only the dup2'ed standard input and
  // output stay open there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The path is used as given, without a PATH search. The child inherits this process's
  // environment, and its standard errors are not redirected.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

probe_process::~probe_process() {
  close_input();
  if (pid_ > 0) {
    // Closing its input ends it; a program stuck elsewhere is killed.
    int status = 0;
    // Up to 100 polls 20 ms apart, about 2 s, give the program time to end on its own after its
    // input closed.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(20000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  ::close(from_);
}

void probe_process::close_input() {
  if (to_ >= 0) ::close(to_);
  to_ = -1;
}

std::string probe_process::ask(const std::string& command) {
  const std::string line = command + "\n";
  // A short or failed write gives "" without waiting for a line.
  if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  return read_line();
}

std::string probe_process::read_line() {
  // One deadline covers the whole line, however many reads it takes. "" comes on timeout, end of
  // file or a read error, and also for an empty line, which looks the same to the caller.
  const auto deadline = std::chrono::steady_clock::now() + kLineLimit;
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      // Bytes after the newline stay in pending_ for the next call.
      pending_.erase(0, end + 1);
      return answer;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd waiting{from_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string probe_process::read_to_end(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Bytes already buffered by read_line come first.
  std::string all = std::exchange(pending_, std::string());
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return all;
    pollfd waiting{from_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    // A poll interrupted by a signal is retried with the time left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return all;
    char buffer[256];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> probe_process::ask_words(const std::string& command) {
  std::istringstream in(ask(command));
  std::vector<std::string> words;
  // Splits on whitespace, so an empty answer gives no words.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

int probe_process::signal_and_wait(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // pid_ is cleared once the child is reaped, so kill and the destructor do not wait for it
      // again.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::usleep(20000);
  }
  return -1;
}

void probe_process::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // The blocking waitpid returns once the killed child is reaped.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace yelt::test
