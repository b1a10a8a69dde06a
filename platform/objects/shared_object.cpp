#include "platform/objects/shared_object.h"

#include <unistd.h>

#include <algorithm>

#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/core/thread.h"

namespace platform::objects {
namespace {

struct caller {
  int32_t pid = static_cast<int32_t>(current_system_process_id());
  int32_t tid = static_cast<int32_t>(current_thread_id());
  uint32_t process = current_process().id();
};

bool owned_by(const object_record& o, const caller& c) { return o.owner_pid == c.pid && o.owner_tid == c.tid; }

// Takes the object for the caller when it is signalled; answers the wait
// result for index i, or wait_timeout when it is not.
uint32_t try_take(object_record& o, const caller& c, uint32_t since_set_count, uint32_t i) {
  switch (o.kind) {
    case object_kind::mutex:
      if (o.owner_pid == 0) {
        o.owner_pid = c.pid;
        o.owner_tid = c.tid;
        o.owner_start = own_start_time();
        o.owner_process = c.process;
        o.recursion = 1;
        const bool abandoned = o.abandoned != 0;
        o.abandoned = 0;
        return (abandoned ? wait_abandoned_0 : wait_signalled_0) + i;
      }
      if (owned_by(o, c)) {
        ++o.recursion;
        return wait_signalled_0 + i;
      }
      return wait_timeout;
    case object_kind::event:
      if (o.signalled.load() != 0) {
        if (o.manual_reset == 0) o.signalled.store(0);
        return wait_signalled_0 + i;
      }
      // Set and reset again since the wait began (or since the caller's
      // generation): every waiter present at the set is released.
      if (o.manual_reset != 0 && o.set_count != since_set_count) return wait_signalled_0 + i;
      return wait_timeout;
    case object_kind::semaphore:
      if (o.count > 0) {
        --o.count;
        return wait_signalled_0 + i;
      }
      return wait_timeout;
    case object_kind::none:
      break;
  }
  return wait_failed;
}

// How many waiters could take the object now, one each (manual-reset
// events wake them all at the set instead).
uint32_t units_to_take(const object_record& o) {
  switch (o.kind) {
    case object_kind::mutex:
      return o.owner_pid == 0 ? 1 : 0;
    case object_kind::event:
      return o.manual_reset == 0 && o.signalled.load() != 0 ? 1 : 0;
    case object_kind::semaphore:
      return o.count > 0 ? static_cast<uint32_t>(o.count) : 0;
    case object_kind::none:
      break;
  }
  return 0;
}

}  // namespace

shared_object::shared_object(std::shared_ptr<arena> a, uint32_t index, uint32_t serial, int32_t pid,
                             uint32_t process)
    : arena_(std::move(a)), index_(index), serial_(serial), pid_(pid), process_(process) {
  kind_ = arena_->table().objects[index_].kind;
}

shared_object::~shared_object() {
  // A copy inherited by a forked child is not the child's reference.
  if (static_cast<int32_t>(getpid()) != pid_) return;
  arena::guard g(*arena_);
  if (record_locked() != nullptr) arena_->drop_reference(index_, pid_, process_);
  arena_->sweep_dead_processes();
}

object_record* shared_object::record_locked() {
  object_record& o = arena_->table().objects[index_];
  if (o.kind == object_kind::none || o.serial != serial_) return nullptr;
  return &o;
}

uint32_t shared_object::set_event() {
  if (kind_ != object_kind::event) return status_object_type_mismatch;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  if (o == nullptr) return status_invalid_handle;
  o->signalled.store(1);
  ++o->set_count;
  if (o->manual_reset != 0) arena_->wake_all_waiters_of(*o);
  else arena_->wake_waiters_for(*o, 1);
  return status_success;
}

uint32_t shared_object::reset_event() {
  if (kind_ != object_kind::event) return status_object_type_mismatch;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  if (o == nullptr) return status_invalid_handle;
  o->signalled.store(0);
  return status_success;
}

uint32_t shared_object::release_mutex() {
  if (kind_ != object_kind::mutex) return status_object_type_mismatch;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  if (o == nullptr) return status_invalid_handle;
  if (!owned_by(*o, caller{})) return status_mutant_not_owned;
  if (--o->recursion == 0) {
    o->owner_pid = 0;
    o->owner_tid = 0;
    o->owner_start = 0;
    o->owner_process = 0;
    arena_->wake_waiters_for(*o, 1);
  }
  return status_success;
}

uint32_t shared_object::release_semaphore(int32_t count, int32_t* previous) {
  if (kind_ != object_kind::semaphore) return status_object_type_mismatch;
  if (count <= 0) return status_invalid_parameter;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  if (o == nullptr) return status_invalid_handle;
  if (count > o->maximum - o->count) return status_semaphore_limit_exceeded;
  if (previous != nullptr) *previous = o->count;
  o->count += count;
  arena_->wake_waiters_for(*o, units_to_take(*o));
  return status_success;
}

bool shared_object::take_set_event() {
  if (kind_ != object_kind::event) return false;
  // The reference this object holds keeps the slot its own.
  object_record& o = arena_->table().objects[index_];
  if (o.serial != serial_) return false;
  if (o.manual_reset != 0) return o.signalled.load() != 0;
  uint32_t set = 1;
  return o.signalled.compare_exchange_strong(set, 0);
}

bool shared_object::event_is_set() {
  if (kind_ != object_kind::event) return false;
  const object_record& o = arena_->table().objects[index_];
  return o.serial == serial_ && o.signalled.load() != 0;
}

uint32_t shared_object::event_generation(uint32_t& out) {
  if (kind_ != object_kind::event) return status_object_type_mismatch;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  if (o == nullptr) return status_invalid_handle;
  out = o->set_count;
  return status_success;
}

bool shared_object::mutex_held_by_this_thread() {
  if (kind_ != object_kind::mutex) return false;
  arena::guard g(*arena_);
  object_record* o = record_locked();
  return o != nullptr && owned_by(*o, caller{});
}

uint32_t shared_object::wait_any(std::span<shared_object* const> objects, int64_t deadline,
                                 std::span<uint32_t> generations) {
  using namespace std::chrono_literals;
  constexpr size_t max_objects = 64;
  // How soon a waiter finds an owner that died without a word: no
  // notification of another process's death reaches a futex waiter.
  constexpr auto owner_look = 50ms;
  if (objects.empty() || objects.size() > max_objects) return wait_failed;
  if (!generations.empty() && generations.size() != objects.size()) return wait_failed;
  arena& a = *objects[0]->arena_;
  for (shared_object* o : objects)
    if (o == nullptr || o->arena_.get() != &a) return wait_failed;
  const caller c;
  clock& time = the_clock();
  arena::guard g(a);
  uint32_t start_set_count[max_objects];
  for (size_t i = 0; i < objects.size(); ++i) {
    object_record* o = objects[i]->record_locked();
    if (o == nullptr) return wait_failed;
    start_set_count[i] = generations.empty() ? o->set_count : generations[i];
  }
  auto take_one = [&] {
    for (size_t i = 0; i < objects.size(); ++i) {
      object_record* o = objects[i]->record_locked();
      if (o == nullptr) return wait_failed;
      a.check_owner(*o);
      const uint32_t result = try_take(*o, c, start_set_count[i], static_cast<uint32_t>(i));
      if (result != wait_timeout) {
        if (!generations.empty() && o->kind == object_kind::event) generations[i] = o->set_count;
        return result;
      }
    }
    return wait_timeout;
  };
  uint32_t result = take_one();
  if (result != wait_timeout || (deadline != never && time.now() >= deadline)) return result;

  // Blocked: only changes to these objects (and clock moves) wake the slot.
  const uint32_t slot = a.claim_waiter(c.pid, c.tid);
  for (shared_object* o : objects) a.mark_waiter(slot, *o->record_locked());
  for (;;) {
    // Read the word before the deadline test: a clock move after the test
    // moves it, so the sleep below ends at once.
    const uint32_t seen = a.wake_word(slot);
    if (deadline != never && time.now() >= deadline) {
      result = wait_timeout;
      break;
    }
    // Every change to the objects wakes the slot, so a wait without a time
    // limit sleeps until one comes. The death of a mutex's owner is no
    // change anyone makes: while another thread owns one of them, the wait
    // looks again now and then to find it dead.
    const bool owner_may_die = std::any_of(objects.begin(), objects.end(), [&](shared_object* o) {
      const object_record* r = o->record_locked();
      return r != nullptr && r->kind == object_kind::mutex && r->owner_pid != 0 && !owned_by(*r, c);
    });
    const std::chrono::nanoseconds slice =
        deadline == never && !owner_may_die ? arena::no_time_limit : time.real_wait_for(deadline, owner_look);
    g.unlock();
    if (!time.step_instead_of_blocking()) a.sleep_waiter(slot, seen, slice);
    g.lock();
    a.looked(slot);
    result = take_one();
    if (result != wait_timeout) break;
  }
  for (shared_object* o : objects)
    if (object_record* r = o->record_locked()) a.unmark_waiter(slot, *r);
  a.release_waiter(slot);
  // A wake meant for one waiter may have reached this one: what is still
  // there to take goes to another.
  for (shared_object* o : objects)
    if (object_record* r = o->record_locked()) a.wake_waiters_for(*r, units_to_take(*r));
  return result;
}

uint32_t shared_object::waiters() {
  arena::guard g(*arena_);
  object_record* o = record_locked();
  return o != nullptr ? o->waiters : 0;
}

}  // namespace platform::objects
