/*
 * Runs a test body in a forked child connected to the parent by a Unix stream socket pair. Each go
 * sends one byte, which the child's wait_for_go consumes. The child's report lines travel back and
 * are buffered in pending_ until next_report splits them at newlines. finish sends a last go,
 * shuts the parent's write side so that later waits return false, and reaps the child; the
 * destructor calls it.
 */
#include "tests/support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace yelt::test {

bool child_process::link::wait_for_go() {
  char byte = 0;
  // recv returns 0 once the parent has shut its write side, which gives false.
  return recv(socket_, &byte, 1, 0) == 1;
}

void child_process::link::report(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)!send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
}

child_process::child_process(std::function<int(link&)> body) {
  int ends[2] = {-1, -1};
  // On failure pid_ and socket_ stay -1, so go, next_report and finish do nothing.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ends[0]);
    link child_link;
    child_link.socket_ = ends[1];
    // _exit ends the child without running exit handlers or the static destructors it shares with
    // the parent.
    _exit(body(child_link));
  }
  close(ends[1]);
  socket_ = ends[0];
}

child_process::~child_process() {
  finish();
  if (socket_ >= 0) close(socket_);
}

void child_process::go() {
  if (socket_ < 0) return;
  char byte = 1;
  (void)!send(socket_, &byte, 1, MSG_NOSIGNAL);
}

std::optional<std::string> child_process::next_report(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered are served before any new poll, so one recv may answer several calls.
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (socket_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd ready{socket_, POLLIN, 0};
    // A timeout or interrupted poll loops back, and the remaining time is worked out again.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void child_process::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int child_process::finish() {
  // A second finish returns the cached result.
  if (pid_ <= 0) return result_;
  // Releases a child blocked in wait_for_go before the write side closes.
  go();
  // The child sees its parent gone from every later wait_for_go.
  shutdown(socket_, SHUT_WR);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = 0;
  // A child ended by a signal, such as after kill, yields -1.
  result_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline, so one that already holds returns true without
  // sleeping. Otherwise it is retried every millisecond.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace yelt::test
