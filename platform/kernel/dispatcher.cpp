#include "platform/kernel/dispatcher.h"

#include <vector>

#include "platform/core/thread.h"
#include "platform/kernel/checks.h"

namespace platform::kernel {

wait_hub& dispatcher_hub() {
  static wait_hub* hub = new wait_hub(the_clock());  // used by threads until the process ends
  return *hub;
}

uint32_t wait_any(std::span<dispatcher_object* const> objects, int64_t timeout) {
  if (objects.empty()) return wait_failed;
  if (timeout == 0) return wait_any_until(objects, dispatcher_hub().time().now());
  return wait_any_until(objects, timeout == wait_forever ? never : dispatcher_hub().time().deadline_after(timeout));
}

uint32_t wait_any_until(std::span<dispatcher_object* const> objects, int64_t deadline) {
  if (objects.empty()) return wait_failed;
  wait_hub& hub = dispatcher_hub();
  if (deadline == never || deadline > hub.time().now()) assert_can_block("wait");
  const uint32_t thread = current_thread_id();
  std::unique_lock lock(hub.mutex());
  std::vector<uint64_t> start(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) start[i] = objects[i]->generation_;
  size_t ready_index = objects.size();
  for (dispatcher_object* o : objects) ++o->waiters_;
  const bool signalled = hub.wait_until(lock, deadline, [&] {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->ready(thread, start[i])) {
        ready_index = i;
        return true;
      }
    }
    return false;
  });
  for (dispatcher_object* o : objects) --o->waiters_;
  if (!signalled) return wait_timeout;
  objects[ready_index]->take(thread);
  return wait_signalled_0 + static_cast<uint32_t>(ready_index);
}

uint32_t dispatcher_object::waiters() const {
  std::lock_guard lock(dispatcher_hub().mutex());
  return waiters_;
}

uint32_t wait_one(dispatcher_object& object, int64_t timeout) {
  dispatcher_object* objects[] = {&object};
  return wait_any(objects, timeout);
}

uint32_t wait_one_until(dispatcher_object& object, int64_t deadline) {
  dispatcher_object* objects[] = {&object};
  return wait_any_until(objects, deadline);
}

uint32_t wait_one_stepping(dispatcher_object& object, int64_t timeout) {
  clock& time = dispatcher_hub().time();
  if (timeout != 0) assert_can_block("wait");
  const int64_t deadline = timeout == wait_forever ? never : time.deadline_after(timeout);
  for (;;) {
    const uint32_t polled = wait_one_until(object, time.now());
    if (polled != wait_timeout || time.now() >= deadline) return polled;
    if (!time.step_instead_of_blocking()) return wait_one_until(object, deadline);
  }
}

}  // namespace platform::kernel
