#pragma once
// A forked child process for tests of named objects across real processes.
// The child runs its body and exits with the body's answer; the parent
// paces it with go signals and reads the lines it reports. Fork children
// before the test starts threads of its own.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yelt::test {

class child_process {
 public:
  // The child's side.
  class link {
   public:
    // Blocks until the parent's next go (false when the parent is gone).
    bool wait_for_go();
    // Sends one line to the parent.
    void report(std::string_view line);

   private:
    friend class child_process;
    int socket_ = -1;
  };

  explicit child_process(std::function<int(link&)> body);
  // finish()
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  void go();
  // The child's process id, for reading it from /proc.
  pid_t pid() const { return pid_; }
  // The child's next reported line, or nothing when none comes in time.
  std::optional<std::string> next_report(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends the child without warning (SIGKILL).
  void kill();
  // Lets the child run to its end: its exit code, or -1 when it was killed.
  int finish();

 private:
  pid_t pid_ = -1;
  int socket_ = -1;  // to and from the child; sends never raise SIGPIPE
  std::string pending_;
  int result_ = -1;
};

// Polls in real time until the condition holds or the limit passes. The
// default limit allows for a loaded two-core machine running sanitized
// programs, where another process's step can take many seconds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace yelt::test
