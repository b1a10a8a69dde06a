/*
 * Backs mapped memory with a memfd: the kernel keeps one shared mapping of it, and each process
 * view is a further mapping of the same fd, made below 4 GiB in this process or through a remote
 * process. A table keyed by process id and user address records each view with its size, end
 * action and remote process, under views_mutex. A view leaves the table once: either unmap_view
 * erases it and removes the end action, or the end action, finding it still there when the process
 * ends, erases and releases it.
 */
#include "platform/kernel/mapped_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/remote_process.h"

namespace platform::kernel {
namespace {

constexpr uintptr_t four_gib = uintptr_t{1} << 32;

struct view {
  size_t size;
  uint64_t end_action;
  std::shared_ptr<remote_process> remote;  // set for a view in another real process
};

std::mutex views_mutex;
// Views by (process id, user address).
std::map<std::pair<uint32_t, uint32_t>, view>& views() {
  static std::map<std::pair<uint32_t, uint32_t>, view> all;
  return all;
}

// A shared mapping of fd whose whole range lies below 4 GiB.
void* map_low(int fd, size_t size) {
  // The result is checked against 4 GiB so the end of the range fits in 32 bits as well as its
  // start.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, fd, 0);
  if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) + size <= four_gib) return p;
  if (p != MAP_FAILED) munmap(p, size);
  // Without MAP_32BIT room: try fixed places in the low range.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds size up to whole pages: 5000 bytes with 4096-byte pages gives 8192, so each candidate
  // is checked with the room the mapping takes.
  const size_t span = (size + page - 1) / page * page;
  for (uintptr_t hint = 0x10000000; hint + span <= four_gib; hint += 0x1000000) {
    // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping, so a taken place is
    // skipped.
    p = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (p == MAP_FAILED) continue;
    if (reinterpret_cast<uintptr_t>(p) == hint) return p;
    munmap(p, size);  // an old kernel took the hint as a hint only
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<mapped_memory> mapped_memory::allocate(size_t bytes) {
  // Zero bytes or a refused pool allocation answer null before any fd is made.
  if (bytes == 0 || !pool_allocation_allowed()) return nullptr;
  const int fd = memfd_create("yelt-kernel-memory", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // Extending the file with ftruncate gives zero bytes, which is why the memory starts zeroed.
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  void* kernel = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (kernel == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The fd stays open for the object's life, since map_into makes views from it.
  return std::unique_ptr<mapped_memory>(new mapped_memory(fd, kernel, bytes));
}

mapped_memory::mapped_memory(int fd, void* kernel, size_t size) : fd_(fd), kernel_(kernel), size_(size) {}

mapped_memory::~mapped_memory() {
  munmap(kernel_, size_);
  close(fd_);
}

uint32_t mapped_memory::map_into(simulated_process& process) {
  std::shared_ptr<remote_process> remote = remote_process_of(process);
  uint32_t address = 0;
  if (remote) {
    address = remote->map_view(fd_, size_);
  } else if (void* p = map_low(fd_, size_)) {
    address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  // address stays 0 when neither way made a view.
  if (address == 0) return 0;
  const uint32_t process_id = process.id();
  const size_t size = size_;
  // The view's own way out: unmapped here, or given back by the remote process.
  auto release = [remote, address, size] {
    if (remote) remote->unmap_view(address, size);
    else munmap(user_pointer(address), size);
  };
  // Held from registering the end action to recording the view, so an end action running on
  // another thread meanwhile waits for the entry and then erases it.
  std::lock_guard lock(views_mutex);
  const uint64_t action = process.add_end_action([process_id, address, release] {
    std::unique_lock inner(views_mutex);
    // The table decides who releases: if unmap_view erased the entry first, nothing is left to do.
    if (views().erase({process_id, address}) == 0) return;
    inner.unlock();
    release();
  });
  // Action 0 means the process has ended: the view is released at once and never recorded.
  if (action == 0) {  // the process has ended
    release();
    return 0;
  }
  views()[{process_id, address}] = view{size_, action, remote};
  return address;
}

uint32_t unmap_view(simulated_process& process, uint32_t user_address) {
  // Only the owning process, while current, may unmap its views.
  if (&current_process() != &process) return status_access_denied;
  view v;
  {
    std::lock_guard lock(views_mutex);
    auto it = views().find({process.id(), user_address});
    if (it == views().end()) return status_invalid_parameter;
    v = it->second;
    views().erase(it);
    // A local view is unmapped under the lock; a remote one is given back after it drops.
    if (!v.remote) munmap(user_pointer(user_address), v.size);
  }
  if (v.remote) v.remote->unmap_view(user_address, v.size);
  // If the end action has already run, it found no entry, so removing it here releases nothing
  // twice.
  process.remove_end_action(v.end_action);
  return status_success;
}

bool has_view(simulated_process& process, uint32_t user_address) {
  std::lock_guard lock(views_mutex);
  return views().count({process.id(), user_address}) != 0;
}

}  // namespace platform::kernel
