/*
 * Implements the hub's waiter list and its futex sleeps and wakes. A waiter sits in a doubly
 * linked list under mutex() for the length of wait_until. The notify calls walk that list, setting
 * a waiter's woken word and issuing a futex wake on it. The sleeper waits on the same word only
 * while it still reads 0.
 */
#include "platform/core/wait_hub.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

uint32_t* word_of(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }
// The futex calls work on a plain 32-bit word, so the atomic must be exactly that word with no
// hidden lock beside it.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

}  // namespace

void wait_hub::wake(waiter& w) {
  // A waiter that is already woken and has not looked again gets no second syscall, so each wake
  // happens at most once per look.
  if (w.woken.load(std::memory_order_relaxed) != 0) return;
  w.woken.store(1, std::memory_order_release);
  syscall(SYS_futex, word_of(w.woken), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void wait_hub::sleep_until_woken(waiter& w, std::chrono::nanoseconds slice) {
  if (slice.count() <= 0) return;
  // The slice is split into seconds and nanoseconds for the relative timeout: 1500000000 ns
  // becomes {1, 500000000}.
  const timespec relative{static_cast<time_t>(slice.count() / 1000000000), static_cast<long>(slice.count() % 1000000000)};
  // Answers at once when a wake came since the lock was dropped.
  syscall(SYS_futex, word_of(w.woken), FUTEX_WAIT_PRIVATE, 0, slice == no_time_limit ? nullptr : &relative, nullptr, 0);
}

wait_hub::wait_hub(clock& c) : clock_(c) { clock_.add_listener(this); }

wait_hub::~wait_hub() { clock_.remove_listener(this); }

void wait_hub::link(waiter& w) {
  w.prev = last_;
  w.next = nullptr;
  (last_ != nullptr ? last_->next : first_) = &w;
  last_ = &w;
  ++waiters_;
}

void wait_hub::unlink(waiter& w) {
  (w.prev != nullptr ? w.prev->next : first_) = w.next;
  (w.next != nullptr ? w.next->prev : last_) = w.prev;
  w.prev = w.next = nullptr;
  --waiters_;
}

void wait_hub::notify(const void* key) {
  for (waiter* w = first_; w != nullptr; w = w->next)
    if (w->key == key) wake(*w);
}

void wait_hub::notify_one(const void* key) {
  for (waiter* w = first_; w != nullptr; w = w->next) {
    if (w->key == key && w->woken.load(std::memory_order_relaxed) == 0) {
      wake(*w);
      return;
    }
  }
}

void wait_hub::notify_all() {
  for (waiter* w = first_; w != nullptr; w = w->next) wake(*w);
}

void wait_hub::on_time_changed(int64_t) {
  // Taking the lock orders the wake after any waiter's deadline check.
  std::lock_guard lock(mutex_);
  notify_all();
}

wait_hub& core_hub() {
  static wait_hub* hub = new wait_hub(the_clock());  // lives as long as the process
  return *hub;
}

}  // namespace platform
