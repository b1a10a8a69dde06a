#pragma once
// Threads with names and best-effort priorities. A thread is ended by
// signalling it (its own stop flag or event) and waiting for its end,
// never by killing it. The body runs for the process that started it, which
// must outlive the thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/status.h"

namespace platform {

enum class thread_priority { idle, lowest, below_normal, normal, above_normal, highest, time_critical };

class thread {
 public:
  thread() = default;
  // Waits for the end of a thread that was started and not detached.
  ~thread();
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  // False when a thread was already started or cannot be created.
  bool start(std::string name, std::function<void()> body, thread_priority priority = thread_priority::normal);
  bool started() const { return state_ != nullptr; }
  // True once the body has returned.
  bool ended() const;
  // Waits on the clock up to timeout_ms (infinite_ms: no limit); true when ended.
  bool wait_for_end(uint32_t timeout_ms);
  // Stops waiting for a thread that would not end; it runs on alone.
  void detach();
  // The thread's kernel id (0 before it runs).
  uint32_t id() const;

 private:
  struct state;
  std::shared_ptr<state> state_;
  std::thread thread_;
};

// Fault injection for the machine's thread creation, as the bus has for
// transfers: a hook (none by default) sees every start by name, may refuse
// it as the system does when it cannot create a thread, and is told on the
// starting thread once a thread it let through exists. The hook must outlive
// the starts it sees; install and remove it while no thread starts.
class thread_start_hook {
 public:
  virtual ~thread_start_hook() = default;
  virtual bool allow(const std::string& name) = 0;
  virtual void started(const std::string& name) = 0;
};
void set_thread_start_hook(thread_start_hook* hook);

// Best effort: the priority may be refused by the system without error.
void set_current_thread_priority(thread_priority priority);
// First-in first-out real-time scheduling for the calling thread (not
// inherited by a forked child) at `priority`, or at the highest priority
// RLIMIT_RTPRIO allows below it. Answers the priority taken; 0 when the
// process may not (neither CAP_SYS_NICE nor RLIMIT_RTPRIO), and then
// nothing changes.
int set_current_thread_real_time(int priority);
// The same for any thread of this process, by its id.
int set_thread_real_time(std::uint32_t thread_id, int priority);
// At most 15 characters are kept.
void set_current_thread_name(const std::string& name);
uint32_t current_thread_id();
// The system's id of the calling thread's process (not a simulated one).
uint32_t current_system_process_id();
// Gives the processor to another ready thread.
void yield_processor();
// The processors this process may run on, in ascending order.
std::vector<int> usable_processors();
// Keeps the calling thread on one processor; false when the system refuses.
bool keep_current_thread_on_processor(int processor);

}  // namespace platform
