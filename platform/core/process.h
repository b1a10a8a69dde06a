#pragma once
// Simulated processes: inside one real process, each stands for a separate
// program with its own handle table and its own end. The real process is
// one too. A thread acts for the process made current on it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/handle_table.h"

namespace platform {

class simulated_process {
 public:
  explicit simulated_process(std::string name);
  // Ends the process if it has not ended.
  ~simulated_process();
  simulated_process(const simulated_process&) = delete;
  simulated_process& operator=(const simulated_process&) = delete;

  // Unique within the real process; the real process is 1.
  uint32_t id() const { return id_; }
  const std::string& name() const { return name_; }
  handle_table& handles() { return handles_; }

  // Closes every handle and runs the end actions (last registered first).
  // Later calls do nothing.
  void end();
  bool ended() const;

  // Work to do when the process ends (unmapping, abandoning); returns a key
  // for remove_end_action, or 0 when the process has already ended.
  uint64_t add_end_action(std::function<void()> action);
  void remove_end_action(uint64_t key);

  // The process the program itself runs as.
  static simulated_process& real();

 private:
  struct real_tag {};
  simulated_process(std::string name, real_tag);

  uint32_t id_;
  std::string name_;
  handle_table handles_;
  mutable std::mutex mutex_;
  bool ended_ = false;
  uint64_t next_key_ = 1;
  std::map<uint64_t, std::function<void()>> end_actions_;
};

// The process the calling thread acts for (the real one unless a scope says otherwise).
simulated_process& current_process();

// Makes a process current on this thread for the scope's life.
class process_scope {
 public:
  explicit process_scope(simulated_process& process);
  ~process_scope();
  process_scope(const process_scope&) = delete;
  process_scope& operator=(const process_scope&) = delete;

 private:
  simulated_process* previous_;
};

// Closes a handle of the current process; false when it is not open.
bool close_handle(handle h);

}  // namespace platform
