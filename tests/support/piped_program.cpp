/*
 * Starts a program with posix_spawn, its standard input on one pipe and its standard output and
 * errors merged on another, while a reader thread splits that output into lines under the mutex
 * and wakes waiters through changed_. wait_for_line scans lines past a cursor, so each line is
 * returned at most once. wait_for_exit first waits for the reader to see the output close, then
 * reaps the child by polling. The destructor kills a child not yet reaped, closes the input and
 * only then joins the reader, because the reader returns only once the output has closed.
 */
#include "tests/support/piped_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace yelt::test {

piped_program::piped_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  // Without arguments nothing starts: pid_ stays -1, so started() is false and signals and sends
  // do nothing.
  if (arguments.empty()) return;
  int to_child[2], from_child[2];
  // Both pipes carry O_CLOEXEC, so the parent's ends do not survive into the child's program. Only
  // the descriptors dup2'ed onto standard input, output and errors stay open there, which lets the
  // output pipe reach end of file once the child is gone.
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  std::vector<std::string> variables;
  // The child gets a copy of this process's environment, and each added entry replaces any
  // variable of the same name. For "LANG=C" the name is "LANG=", so every variable starting with
  // it is dropped before the entry is appended.
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  for (const std::string& added : environment) {
    const std::string name = added.substr(0, added.find('=') + 1);
    std::erase_if(variables, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    variables.push_back(added);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors share one write end, so the two streams arrive as one merged sequence of
  // lines.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDERR_FILENO);
  pid_t pid = -1;
  // argv[0] is used as a path as given; posix_spawn does not search PATH.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends whether or not the spawn worked. A write end of from_child
  // kept open here would keep the reader from ever seeing end of file.
  close(to_child[0]);
  close(from_child[1]);
  if (failed != 0) {
    close(to_child[1]);
    close(from_child[0]);
    return;
  }
  pid_ = pid;
  input_ = to_child[1];
  // The reader thread owns the read end and closes it when it finishes.
  reader_ = std::thread([this, descriptor = from_child[0]] { read_lines(descriptor); });
}

piped_program::~piped_program() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    wait_for_exit(std::chrono::seconds(10));
  }
  close_input();
  if (reader_.joinable()) reader_.join();
}

void piped_program::read_lines(int descriptor) {
  std::string pending;
  char bytes[4096];
  ssize_t got;
  // read returns 0 at end of file. A read interrupted by a signal is retried, and any other error
  // ends reading as if the output had closed.
  while ((got = read(descriptor, bytes, sizeof bytes)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(bytes, static_cast<std::size_t>(got));
    std::lock_guard<std::mutex> lock(mutex_);
    // Every complete line is moved out of pending, while bytes after the last newline wait for the
    // next read; "ab\ncd" yields "ab" now and keeps "cd".
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      lines_.push_back(pending.substr(0, end));
    changed_.notify_all();
  }
  close(descriptor);
  std::lock_guard<std::mutex> lock(mutex_);
  // A last line without a newline is still kept, and then ended_ wakes every waiter.
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

std::optional<std::string> piped_program::wait_for_line(std::string_view text, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // next_line_ moves past every line looked at, so a later call never returns a line this call
    // skipped or returned.
    for (; next_line_ < lines_.size(); ++next_line_)
      if (lines_[next_line_].find(text) != std::string::npos) return lines_[next_line_++];
    // After the end or the deadline the lines are scanned once more, since the reader may have
    // appended some before the timed-out wait took the lock back.
    if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; next_line_ < lines_.size(); ++next_line_)
        if (lines_[next_line_].find(text) != std::string::npos) return lines_[next_line_++];
      return std::nullopt;
    }
  }
}

void piped_program::send_line(const std::string& line) {
  if (input_ < 0) return;
  const std::string bytes = line + "\n";
  // A program that is gone: the write fails (EPIPE, SIGPIPE ignored here).
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  [[maybe_unused]] const ssize_t written = write(input_, bytes.data(), bytes.size());
  ::signal(SIGPIPE, previous);
}

void piped_program::close_input() {
  // Closing gives the child end of file on its standard input; input_ becomes -1, so later sends
  // and a second close do nothing.
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void piped_program::signal(int number) {
  // No signal is sent once the child is reaped, since its pid may then belong to another process.
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

int piped_program::wait_for_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (reaped_) return exit_code_;
  // The output closes when the program ends (or hands it on): wait for that,
  // then reap without blocking beyond the limit.
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // This wait ends early when the reader sees the output close; after the limit the code goes on
    // to reap anyway.
    changed_.wait_for(lock, limit, [this] { return ended_; });
  }
  // The child is then polled every 10 ms for at most 5 s more. A child still running, or one that
  // handed its output on, gives -1 and stays unreaped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reaped_ = true;
  // A child ended by a signal has no exit code and gives -1, the same as one not reaped in time.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit_code_;
}

bool piped_program::output_closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

std::string piped_program::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  // Each line gets its newline back, including a last line that arrived without one.
  for (const auto& line : lines_) text += line + "\n";
  return text;
}

}  // namespace yelt::test
