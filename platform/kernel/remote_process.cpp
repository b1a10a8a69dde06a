/*
 * Maps each simulated process id to the remote_process attached for it, under one mutex. Attaching
 * again replaces the earlier one.
 */
#include "platform/kernel/remote_process.h"

#include <map>
#include <mutex>

#include "platform/core/process.h"

namespace platform::kernel {
namespace {

std::mutex remotes_mutex;
std::map<uint32_t, std::shared_ptr<remote_process>>& remotes() {
  static std::map<uint32_t, std::shared_ptr<remote_process>> all;
  return all;
}

}  // namespace

void attach_remote_process(const simulated_process& process, std::shared_ptr<remote_process> remote) {
  std::lock_guard lock(remotes_mutex);
  if (remote) remotes()[process.id()] = std::move(remote);
  else remotes().erase(process.id());
}

std::shared_ptr<remote_process> remote_process_of(const simulated_process& process) {
  std::lock_guard lock(remotes_mutex);
  auto found = remotes().find(process.id());
  // Returns a shared copy, so the caller keeps the remote alive even if it is detached meanwhile.
  return found == remotes().end() ? nullptr : found->second;
}

}  // namespace platform::kernel
