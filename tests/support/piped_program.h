#pragma once
// A program run for a window test (vst2host --editor, a control panel):
// started with its standard input on a pipe and its standard output and
// errors merged on another, read line by line on a thread of its own so
// the test can wait for a line, send command lines and signals, and wait
// for its end. The destructor kills a program still running.
//
// Threads: one test thread drives it; the reader thread only appends lines.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace yelt::test {

class piped_program {
 public:
  // `environment` adds NAME=VALUE entries to this process's environment.
  explicit piped_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
  ~piped_program();
  piped_program(const piped_program&) = delete;
  piped_program& operator=(const piped_program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The first line from now on (lines already waited for excluded) that
  // contains `text`; nothing when the program ends or the time passes first.
  std::optional<std::string> wait_for_line(std::string_view text,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20));
  void send_line(const std::string& line);
  void close_input();
  void signal(int number);
  // The exit code, or -1 when it ended by a signal or not within the limit.
  int wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // True once its output closed: it ended (or handed the output on).
  bool output_closed() const;
  // Everything it printed so far.
  std::string output() const;

 private:
  void read_lines(int descriptor);

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t next_line_ = 0;  // the first line wait_for_line has not looked at
  bool ended_ = false;         // the output closed
  int exit_code_ = -1;
  bool reaped_ = false;
};

}  // namespace yelt::test
