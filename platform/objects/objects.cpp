/*
 * Provides the public calls on mutexes, events and semaphores, whether named or unnamed, backed by
 * the machine arena. get_object does the table work under the arena guard: it sweeps dead
 * processes, finds or creates the slot, and adds a reference for this pid and simulated process.
 * Only after the lock is released does it wrap the index and serial in a shared_object, insert
 * that into the process's handle table and hook mutex abandonment to the simulated process's end.
 * Handle calls look the handle up as a shared_object and forward to it; a failed lookup yields
 * status_invalid_handle, wait_failed, false or 0. Waits keep shared_ptrs alive while passing raw
 * pointers.
 */
#include "platform/objects/objects.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/objects/shared_object.h"

namespace platform::objects {
namespace {

// Mutexes held by threads of a simulated process are abandoned when that
// process ends, as its threads end with it.
void abandon_at_end_of(simulated_process& process, const std::shared_ptr<arena>& a) {
  // The real process gets no end hook.
  if (&process == &simulated_process::real()) return;
  static std::mutex mutex;
  static std::vector<std::pair<uint32_t, std::weak_ptr<arena>>> hooked;
  std::lock_guard lock(mutex);
  // Entries whose arena is gone are pruned first; then at most one hook is kept per process id and
  // arena, so repeated opens add no further end actions.
  std::erase_if(hooked, [](const auto& h) { return h.second.expired(); });
  for (const auto& [id, weak] : hooked)
    if (id == process.id() && weak.lock() == a) return;
  hooked.emplace_back(process.id(), a);
  const int32_t pid = static_cast<int32_t>(getpid());
  // The action holds only a weak pointer, so it never keeps the arena mapped; if the arena is gone
  // by then, it does nothing.
  process.add_end_action([weak = std::weak_ptr<arena>(a), pid, id = process.id()] {
    if (auto strong = weak.lock()) {
      arena::guard g(*strong);
      strong->abandon_mutexes_of(pid, id);
    }
  });
}

// Finds the named object, or (with init) creates it, and gives the current
// process a handle to it.
uint32_t get_object(object_kind kind, std::string_view name, const std::function<void(object_record&)>& init,
                    handle& out, bool* already_existed) {
  out = null_handle;
  if (already_existed != nullptr) *already_existed = false;
  // Names are stored by length and compared with memcmp; names that are too long or hold NUL are
  // refused before the arena is touched.
  if (name.size() > max_name_bytes || name.find('\0') != std::string_view::npos) return status_object_name_invalid;
  // An open (no init) needs a name; a create with an empty name makes an unnamed object, and since
  // find never returns those, each such create makes a new one.
  if (!init && name.empty()) return status_object_name_invalid;
  auto a = arena::of_current_machine();
  if (!a) return status_object_path_not_found;
  simulated_process& process = current_process();
  const int32_t pid = static_cast<int32_t>(getpid());
  uint32_t index;
  uint32_t serial;
  {
    arena::guard g(*a);
    // The sweep runs before find, so a name kept alive only by dead processes is freed and created
    // anew rather than opened.
    a->sweep_dead_processes();
    int found = a->find(name);
    if (found >= 0) {
      // A name held by another kind fails without taking a reference.
      if (a->table().objects[found].kind != kind) return status_object_type_mismatch;
      if (!a->add_reference(static_cast<uint32_t>(found), pid, process.id())) return status_insufficient_resources;
      // already_existed is set only after the reference is taken.
      if (already_existed != nullptr) *already_existed = true;
    } else {
      if (!init) return status_object_name_not_found;
      found = a->create(kind, name);
      if (found < 0) return status_insufficient_resources;
      object_record& o = a->table().objects[found];
      init(o);
      if (!a->add_reference(static_cast<uint32_t>(found), pid, process.id())) {
        // With no reference to hold it, the new slot is zeroed back to kind none and freed.
        std::memset(static_cast<void*>(&o), 0, sizeof o);
        return status_insufficient_resources;
      }
    }
    index = static_cast<uint32_t>(found);
    // The serial is read under the lock, so later calls through the handle can tell a reused slot.
    serial = a->table().objects[found].serial;
  }
  auto object = std::make_shared<shared_object>(a, index, serial, pid, process.id());
  out = process.handles().insert(std::move(object));
  if (out == null_handle) return status_insufficient_resources;
  abandon_at_end_of(process, a);
  return status_success;
}

std::shared_ptr<shared_object> lookup(handle h) { return current_process().handles().get_as<shared_object>(h); }

}  // namespace

uint32_t create_mutex(std::string_view name, bool initially_owned, handle& out, bool* already_existed) {
  const int32_t pid = static_cast<int32_t>(getpid());
  const int32_t tid = static_cast<int32_t>(gettid());
  const uint32_t process = current_process().id();
  return get_object(
      object_kind::mutex, name,
      [&](object_record& o) {
        if (!initially_owned) return;
        o.owner_pid = pid;
        o.owner_tid = tid;
        o.owner_start = own_start_time();
        o.owner_process = process;
        o.recursion = 1;
      },
      out, already_existed);
}

uint32_t create_event(std::string_view name, event_reset reset, bool initially_set, handle& out,
                      bool* already_existed) {
  return get_object(
      object_kind::event, name,
      [&](object_record& o) {
        o.manual_reset = reset == event_reset::manual ? 1 : 0;
        o.signalled.store(initially_set ? 1 : 0);
      },
      out, already_existed);
}

uint32_t create_semaphore(std::string_view name, int32_t initial, int32_t maximum, handle& out,
                          bool* already_existed) {
  out = null_handle;
  // Checked before any table work; for example, initial 3 with maximum 2 is rejected, and so is
  // maximum 0.
  if (maximum <= 0 || initial < 0 || initial > maximum) return status_invalid_parameter;
  return get_object(
      object_kind::semaphore, name,
      [&](object_record& o) {
        o.count = initial;
        o.maximum = maximum;
      },
      out, already_existed);
}

// An empty init makes get_object return status_object_name_not_found instead of creating.
uint32_t open_mutex(std::string_view name, handle& out) { return get_object(object_kind::mutex, name, {}, out, nullptr); }

uint32_t open_event(std::string_view name, handle& out) { return get_object(object_kind::event, name, {}, out, nullptr); }

uint32_t open_semaphore(std::string_view name, handle& out) {
  return get_object(object_kind::semaphore, name, {}, out, nullptr);
}

uint32_t set_event(handle h) {
  auto o = lookup(h);
  return o ? o->set_event() : status_invalid_handle;
}

uint32_t reset_event(handle h) {
  auto o = lookup(h);
  return o ? o->reset_event() : status_invalid_handle;
}

uint32_t release_mutex(handle h) {
  auto o = lookup(h);
  return o ? o->release_mutex() : status_invalid_handle;
}

uint32_t release_semaphore(handle h, int32_t count, int32_t* previous) {
  auto o = lookup(h);
  return o ? o->release_semaphore(count, previous) : status_invalid_handle;
}

bool mutex_held_by_this_thread(handle h) {
  auto o = lookup(h);
  return o && o->mutex_held_by_this_thread();
}

uint32_t waiter_count(handle h) {
  auto o = lookup(h);
  return o ? o->waiters() : 0;
}

uint32_t reference_held_event(uint32_t index, uint32_t serial, int32_t holder_pid,
                              std::shared_ptr<shared_object>& out) {
  out.reset();
  auto a = arena::of_current_machine();
  // The index is bounds-checked before the table is read.
  if (!a || index >= object_capacity) return status_invalid_handle;
  const int32_t pid = static_cast<int32_t>(getpid());
  const uint32_t process = current_process().id();
  {
    arena::guard g(*a);
    const object_record& o = a->table().objects[index];
    // A slot freed and reused by another object carries a new serial and is refused.
    if (o.kind == object_kind::none || o.serial != serial) return status_invalid_handle;
    bool held = false;
    // Any record of holder_pid for this object counts, whichever of its simulated processes holds
    // it.
    for (const reference_record& r : a->table().references)
      held = held || (r.object_plus_one == index + 1 && r.pid == holder_pid);
    if (!held) return status_invalid_handle;
    // The holder check comes first, so an object holder_pid does not hold reads as an invalid
    // handle even when its kind is wrong.
    if (o.kind != object_kind::event) return status_object_type_mismatch;
    if (!a->add_reference(index, pid, process)) return status_insufficient_resources;
  }
  // Built after the lock is released, from the reference just added for the caller.
  out = std::make_shared<shared_object>(a, index, serial, pid, process);
  return status_success;
}

uint32_t wait_one(handle h, uint32_t timeout_ms) {
  // One object needs none of wait_any's room: the audio threads' wait.
  const std::shared_ptr<shared_object> held = lookup(h);
  if (!held) return wait_failed;
  shared_object* const object = held.get();
  // When take_set_event succeeds, the wait returns at once without computing a deadline.
  if (object->take_set_event()) return wait_signalled_0;
  return shared_object::wait_any(std::span<shared_object* const>(&object, 1), the_clock().deadline_after_ms(timeout_ms));
}

uint32_t wait_any(std::span<const handle> handles, uint32_t timeout_ms) {
  // An empty generations span.
  return wait_any_since(handles, {}, timeout_ms);
}

uint32_t event_generation(handle h, uint32_t& out) {
  auto o = lookup(h);
  return o ? o->event_generation(out) : status_invalid_handle;
}

uint32_t wait_any_since(std::span<const handle> handles, std::span<uint32_t> generations, uint32_t timeout_ms) {
  // Fixed room, so that a wait allocates nothing (audio threads wait here).
  constexpr std::size_t max_objects = 64;
  // More than 64 handles fail the whole wait, as does any handle whose lookup fails.
  if (handles.size() > max_objects) return wait_failed;
  // These shared_ptrs keep every object alive for the wait's duration while wait_any takes raw
  // pointers.
  std::array<std::shared_ptr<shared_object>, max_objects> held;
  std::array<shared_object*, max_objects> objects{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    held[i] = lookup(handles[i]);
    if (!held[i]) return wait_failed;
    objects[i] = held[i].get();
  }
  return shared_object::wait_any(std::span<shared_object* const>(objects.data(), handles.size()),
                                 the_clock().deadline_after_ms(timeout_ms), generations);
}

}  // namespace platform::objects
