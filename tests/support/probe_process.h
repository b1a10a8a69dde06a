#pragma once
// A client program started for a test, driven one line at a time over its
// standard input and output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "platform/objects/arena.h"

namespace yelt::test {

class probe_process {
 public:
  // How long a line or the end may take: a sanitized program on a loaded
  // two-core machine takes seconds to start, answer or end.
  static constexpr std::chrono::seconds kLineLimit{30}, kEndLimit{30};

  explicit probe_process(const std::string& program, const std::vector<std::string>& args = {});
  // Kills the program if it still runs and reaps it.
  ~probe_process();
  probe_process(const probe_process&) = delete;
  probe_process& operator=(const probe_process&) = delete;

  // Sends one command and answers the program's line ("" when none came in kLineLimit).
  std::string ask(const std::string& command);
  // The words of the answer.
  std::vector<std::string> ask_words(const std::string& command);
  // The program's next line without sending anything ("" when none came in kLineLimit).
  std::string read_line();
  // Everything the program writes until it closes its output, however long
  // it stays silent, or until `seconds` pass.
  std::string read_to_end(int seconds);
  // Closes the program's standard input: it reads its end.
  void close_input();
  void kill();
  // Sends a signal and waits for the end: the exit code, or -1 when it did
  // not exit normally within kEndLimit.
  int signal_and_wait(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

// Runs `machinehost control --root ROOT WORDS...`; the lines it answers.
inline std::vector<std::string> machinehost_control(const std::string& machinehost, const std::string& root,
                                                    const std::vector<std::string>& words) {
  std::vector<std::string> args{"control", "--root", root};
  args.insert(args.end(), words.begin(), words.end());
  probe_process command(machinehost, args);
  std::vector<std::string> lines;
  for (std::string line = command.read_line(); !line.empty(); line = command.read_line()) lines.push_back(line);
  return lines;
}

// The kernel's views the machine host mapped into this process.
inline std::size_t kernel_views_in_this_process() {
  std::ifstream maps("/proc/self/maps");
  std::size_t views = 0;
  for (std::string line; std::getline(maps, line);) views += line.find("yelt-kernel-memory") != std::string::npos;
  return views;
}

// The machine's shared objects alive now, once the references that dead
// processes held are dropped.
inline std::size_t live_shared_objects() {
  auto arena = platform::objects::arena::of_current_machine();
  if (!arena) return 0;
  platform::objects::arena::guard held(*arena);
  arena->sweep_dead_processes();
  std::size_t live = 0;
  for (const auto& object : arena->table().objects) live += object.kind != platform::objects::object_kind::none;
  return live;
}

}  // namespace yelt::test
