// The arena's waiter slots: who sleeps on which objects, and whom a change wakes.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "platform/core/thread.h"
#include "platform/objects/arena.h"

namespace platform::objects {
namespace {

constexpr uint64_t bit_of(uint32_t slot) { return uint64_t{1} << (slot % 64); }

bool has(const uint64_t (&set)[waiter_words], uint32_t slot) { return (set[slot / 64] & bit_of(slot)) != 0; }

void futex_wake(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

}  // namespace

void arena::wake_slot(uint32_t slot) {
  waiter_record& w = layout_->waiters[slot];
  w.wake.fetch_add(1);
  w.woken = 1;
  layout_->pending_wakes[slot / 64] |= bit_of(slot);
  layout_->wakes_sent.fetch_add(1, std::memory_order_relaxed);
}

void arena::wake_all_waiters_of(object_record& o) {
  for (uint32_t word = 0; word < waiter_words; ++word)
    for (uint64_t set = o.waiting[word]; set != 0; set &= set - 1)
      wake_slot(word * 64 + static_cast<uint32_t>(__builtin_ctzll(set)));
  if (layout_->waiters[shared_waiter_slot].sharers.load() != 0) wake_slot(shared_waiter_slot);
}

void arena::wake_waiters_for(object_record& o, uint32_t units) {
  if (units == 0) return;
  // The shared slot's waiters are told of every change: none of them has
  // a word of its own.
  if (layout_->waiters[shared_waiter_slot].sharers.load() != 0) wake_slot(shared_waiter_slot);
  // This process's waiters woken before and not yet looking count: each
  // takes one unit or, leaving without it, hands it on. Another process's
  // may have died without looking, so they are all told.
  const int32_t self = static_cast<int32_t>(getpid());
  uint32_t woken = 0;
  for (uint32_t word = 0; word < waiter_words; ++word)
    for (uint64_t set = o.waiting[word]; set != 0; set &= set - 1) {
      const uint32_t slot = word * 64 + static_cast<uint32_t>(__builtin_ctzll(set));
      if (layout_->waiters[slot].pid.load() != self) wake_slot(slot);
      else if (layout_->waiters[slot].woken != 0) ++woken;
    }
  for (uint32_t word = 0; word < waiter_words && woken < units; ++word)
    for (uint64_t set = o.waiting[word]; set != 0 && woken < units; set &= set - 1) {
      const uint32_t slot = word * 64 + static_cast<uint32_t>(__builtin_ctzll(set));
      if (layout_->waiters[slot].pid.load() != self || layout_->waiters[slot].woken != 0) continue;
      wake_slot(slot);
      ++woken;
    }
}

uint32_t arena::claim_waiter(int32_t pid, int32_t tid) {
  for (uint32_t word = 0; word < waiter_words; ++word) {
    uint64_t free_slots = ~layout_->claimed_waiters[word];
    if (word == shared_waiter_slot / 64) free_slots &= ~bit_of(shared_waiter_slot);
    if (free_slots == 0) continue;
    const uint32_t slot = word * 64 + static_cast<uint32_t>(__builtin_ctzll(free_slots));
    layout_->claimed_waiters[word] |= bit_of(slot);
    waiter_record& w = layout_->waiters[slot];
    w.tid = tid;
    w.woken = 0;
    w.pid_start = own_start_time();
    w.pid.store(pid);
    return slot;
  }
  layout_->waiters[shared_waiter_slot].sharers.fetch_add(1);
  return shared_waiter_slot;
}

void arena::mark_waiter(uint32_t slot, object_record& o) {
  if (slot != shared_waiter_slot) o.waiting[slot / 64] |= bit_of(slot);
  ++o.waiters;
}

void arena::unmark_waiter(uint32_t slot, object_record& o) {
  if (slot != shared_waiter_slot) o.waiting[slot / 64] &= ~bit_of(slot);
  if (o.waiters > 0) --o.waiters;
}

void arena::release_waiter(uint32_t slot) {
  waiter_record& w = layout_->waiters[slot];
  if (slot == shared_waiter_slot) {
    w.sharers.fetch_sub(1);
    return;
  }
  w.pid.store(0);
  w.woken = 0;
  layout_->claimed_waiters[slot / 64] &= ~bit_of(slot);
}

void arena::free_waiter_slot(uint32_t slot) {
  // Its thread died blocked: nothing unmarked it.
  for (object_record& o : layout_->objects)
    if (has(o.waiting, slot)) unmark_waiter(slot, o);
  release_waiter(slot);
}

uint32_t arena::wake_word(uint32_t slot) const { return layout_->waiters[slot].wake.load(); }

void arena::looked(uint32_t slot) { layout_->waiters[slot].woken = 0; }

void arena::sleep_waiter(uint32_t slot, uint32_t seen, std::chrono::nanoseconds slice) {
  if (slice.count() <= 0) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(slice.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(slice.count() % 1000000000);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&layout_->waiters[slot].wake), FUTEX_WAIT, seen,
          slice == no_time_limit ? nullptr : &ts, nullptr, 0);
}

void arena::send_wakes(const uint64_t (&slots)[waiter_words]) {
  for (uint32_t word = 0; word < waiter_words; ++word)
    for (uint64_t set = slots[word]; set != 0; set &= set - 1) {
      const uint32_t slot = word * 64 + static_cast<uint32_t>(__builtin_ctzll(set));
      futex_wake(layout_->waiters[slot].wake, slot == shared_waiter_slot ? INT_MAX : 1);
    }
}

uint64_t arena::wakes_sent() const { return layout_->wakes_sent.load(std::memory_order_relaxed); }

void arena::on_time_changed(int64_t) {
  // Without the lock (the clock may be moved by a thread that holds it).
  // A waiter reads its word before it reads the clock for its deadline
  // test, so a move after that test moves the word it sleeps on.
  const int32_t self = static_cast<int32_t>(current_system_process_id());
  for (uint32_t slot = 0; slot < shared_waiter_slot; ++slot) {
    waiter_record& w = layout_->waiters[slot];
    if (w.pid.load() != self) continue;
    w.wake.fetch_add(1);
    layout_->wakes_sent.fetch_add(1, std::memory_order_relaxed);
    futex_wake(w.wake, 1);
  }
  waiter_record& shared = layout_->waiters[shared_waiter_slot];
  if (shared.sharers.load() == 0) return;
  shared.wake.fetch_add(1);
  layout_->wakes_sent.fetch_add(1, std::memory_order_relaxed);
  futex_wake(shared.wake, INT_MAX);
}

}  // namespace platform::objects
