/*
 * Gives each simulated process an id, a handle table and keyed end actions, and keeps a per-thread
 * pointer to the process the thread acts for. end drops the handles, then runs the actions with
 * the mutex released, so an action may lock the process again.
 */
#include "platform/core/process.h"

#include <atomic>
#include <vector>

namespace platform {
namespace {

// Starts at 2 because the real process is 1.
std::atomic<uint32_t> next_process_id{2};
thread_local simulated_process* current = nullptr;

}  // namespace

simulated_process::simulated_process(std::string name) : id_(next_process_id++), name_(std::move(name)) {}

simulated_process::simulated_process(std::string name, real_tag) : id_(1), name_(std::move(name)) {}

simulated_process::~simulated_process() { end(); }

void simulated_process::end() {
  {
    std::lock_guard lock(mutex_);
    // Once ended_ is set, add_end_action answers 0, so no action can slip in after the swap below
    // and be missed.
    if (ended_) return;
    ended_ = true;
  }
  // Handles first (objects drop this process's references), then the rest.
  auto objects = handles_.take_all();
  objects.clear();
  std::map<uint64_t, std::function<void()>> actions;
  {
    std::lock_guard lock(mutex_);
    actions.swap(end_actions_);
  }
  // Keys only grow, so walking the map backwards runs the last registered action first.
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) it->second();
}

bool simulated_process::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

uint64_t simulated_process::add_end_action(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (ended_) return 0;
  const uint64_t key = next_key_++;
  end_actions_.emplace(key, std::move(action));
  return key;
}

void simulated_process::remove_end_action(uint64_t key) {
  // Declared before the lock, so the removed action and its captures are destroyed after the mutex
  // is released.
  std::function<void()> dropped;
  std::lock_guard lock(mutex_);
  auto it = end_actions_.find(key);
  if (it == end_actions_.end()) return;
  dropped = std::move(it->second);
  end_actions_.erase(it);
}

simulated_process& simulated_process::real() {
  // Never deleted, so no destructor ever ends it.
  static simulated_process* process = new simulated_process("real", real_tag{});  // never ends
  return *process;
}

simulated_process& current_process() { return current != nullptr ? *current : simulated_process::real(); }

process_scope::process_scope(simulated_process& process) : previous_(current) { current = &process; }

process_scope::~process_scope() { current = previous_; }

bool close_handle(handle h) { return current_process().handles().close(h); }

}  // namespace platform
