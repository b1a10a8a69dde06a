#include "platform/kernel/dispatcher.h"

#include <memory>

#include "platform/core/thread.h"
#include "platform/kernel/checks.h"

namespace platform::kernel {

// One blocked wait: the waiting thread's wake and, for each object it waits
// on, an entry in that object's list. It lives on the waiter's stack; the
// thread that satisfies it unlinks every entry before waking the thread,
// and a wait that ends otherwise unlinks them itself, all under the
// dispatcher lock.
struct wait_block {
  explicit wait_block(uint32_t t) : thread(t) {}
  uint32_t thread;
  int64_t satisfied = -1;  // index of the object that satisfied the wait
  wait_hub::waiter waiter;
  std::span<wait_entry> entries;
};

struct wait_entry {
  dispatcher_object* object = nullptr;
  wait_block* block = nullptr;
  uint32_t index = 0;
  wait_entry* prev = nullptr;
  wait_entry* next = nullptr;
};

struct wait_list {
  static void link(dispatcher_object& o, wait_entry& e) {
    e.prev = o.last_;
    e.next = nullptr;
    (o.last_ != nullptr ? o.last_->next : o.first_) = &e;
    o.last_ = &e;
    ++o.waiters_;
  }
  static void unlink(wait_entry& e) {
    dispatcher_object& o = *e.object;
    (e.prev != nullptr ? e.prev->next : o.first_) = e.next;
    (e.next != nullptr ? e.next->prev : o.last_) = e.prev;
    e.prev = e.next = nullptr;
    --o.waiters_;
  }
  static void unlink_all(wait_block& b) {
    for (wait_entry& e : b.entries) unlink(e);
  }
  static wait_entry* first(dispatcher_object& o) { return o.first_; }
};

wait_hub& dispatcher_hub() {
  static wait_hub* hub = new wait_hub(the_clock());  // used by threads until the process ends
  return *hub;
}

void dispatcher_object::satisfy_waiters_locked() {
  // Satisfying a wait unlinks all its entries, this object's next one
  // among them when it waits twice on it: start again from the front.
  wait_entry* e = wait_list::first(*this);
  while (e != nullptr) {
    wait_block& b = *e->block;
    if (!ready(b.thread)) {
      e = e->next;
      continue;
    }
    take(b.thread);
    b.satisfied = e->index;
    wait_list::unlink_all(b);
    wait_hub::wake(b.waiter);
    e = wait_list::first(*this);
  }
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
  // Waits on a few objects, the common case, keep their entries on the stack.
  constexpr size_t inline_entries = 4;
  wait_entry few[inline_entries];
  std::unique_ptr<wait_entry[]> many;
  std::span<wait_entry> entries(few, objects.size() <= inline_entries ? objects.size() : 0);
  if (entries.empty()) {
    many = std::make_unique<wait_entry[]>(objects.size());
    entries = std::span<wait_entry>(many.get(), objects.size());
  }
  std::unique_lock lock(hub.mutex());
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->ready(thread)) {
      objects[i]->take(thread);
      return wait_signalled_0 + static_cast<uint32_t>(i);
    }
  }
  if (deadline != never && hub.time().now() >= deadline) return wait_timeout;
  wait_block block(thread);
  block.entries = entries;
  for (size_t i = 0; i < objects.size(); ++i) {
    entries[i].object = objects[i];
    entries[i].block = &block;
    entries[i].index = static_cast<uint32_t>(i);
    wait_list::link(*objects[i], entries[i]);
  }
  hub.wait_until(lock, deadline, [&] { return block.satisfied >= 0; }, block.waiter);
  if (block.satisfied < 0) {
    wait_list::unlink_all(block);
    return wait_timeout;
  }
  return wait_signalled_0 + static_cast<uint32_t>(block.satisfied);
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
