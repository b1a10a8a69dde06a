#include "platform/kernel/queuing_thread_work.h"

#include <algorithm>
#include <mutex>

#include "platform/kernel/deferred_queues.h"
#include "platform/kernel/work_item.h"

namespace platform::kernel {
namespace {
thread_local queuing_thread_work* open_scope = nullptr;
}  // namespace

queuing_thread_work::queuing_thread_work() { open_scope = this; }

queuing_thread_work* queuing_thread_work::current() { return open_scope; }

bool queuing_thread_work::record_locked(work_item* item) {
  if (count_ == room) return false;
  items_[count_++] = item;
  return true;
}

queuing_thread_work::~queuing_thread_work() {
  open_scope = nullptr;
  if (count_ == 0) return;
  deferred_queues& q = deferred_queues::instance();
  std::unique_lock lock(q.hub.mutex());
  for (std::size_t i = 0; i < count_; ++i) {
    // Found on the queue, the item is alive and not taken (destroying it,
    // or a worker taking it, removes it under this lock).
    work_item* item = items_[i];
    if (std::find(q.work.begin(), q.work.end(), item) == q.work.end()) continue;
    if (q.mode != deferred_execution::threads) {
      q.work_queued_locked();
      continue;
    }
    q.run_queued_work(lock, item);
  }
}

}  // namespace platform::kernel
