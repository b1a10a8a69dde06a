/*
 * Takes the single-instance lock when an InstanceLock is built and gives it back when it is
 * destroyed. It first tries the machine's named mutex and waits kWaitMs for it. If the mutex
 * cannot be made, it uses one process-wide counting lock with the same wait. The destructor undoes
 * whichever lock was taken, and only when it is held.
 */
#include "plugin/core/processor/InstanceLock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"

namespace {

// Thread-owned and recursive like the named mutex, for a process without a
// prepared machine.
class ProcessLocalLock {
public:
  bool enter(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto self = std::this_thread::get_id();
    // The same thread passes at once and only raises the count; any other thread waits until the
    // count is zero, and a timeout answers false.
    if (!changed.wait_for(lock, wait, [&] { return count == 0 || owner == self; })) return false;
    owner = self;
    ++count;
    return true;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex);
    // Left from any thread: the holder is an instance, not a thread.
    if (count > 0 && --count == 0) changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id owner;
  int count = 0;
};

ProcessLocalLock& processLocalLock() {
  static ProcessLocalLock lock;
  return lock;
}

}  // namespace

InstanceLock::InstanceLock() {
  platform::handle mutex = platform::null_handle;
  if (platform::objects::create_mutex(kName, false, mutex) == platform::status_success) {
    handle = mutex;
    const std::uint32_t answer = platform::objects::wait_one(mutex, kWaitMs);
    // An abandoned answer counts as holding the mutex.
    held = answer == platform::wait_signalled_0 || answer == platform::wait_abandoned_0;
    return;
  }
  // No handle was stored, so the destructor knows this lock is the local one.
  held = processLocalLock().enter(std::chrono::milliseconds(kWaitMs));
}

InstanceLock::~InstanceLock() {
  // A handle means the named mutex was made; it is closed whether or not it was held.
  if (handle != 0) {
    if (held) platform::objects::release_mutex(handle);
    platform::close_handle(handle);
  } else if (held) {
    processLocalLock().leave();
  }
}
