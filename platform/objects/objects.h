#pragma once
// Named and unnamed mutexes, events and semaphores shared by every process
// of the simulated machine, with Windows semantics: thread-owned recursive
// mutexes that are abandoned when their owner dies, manual- and auto-reset
// events, counting semaphores, waits with time-outs on the driver clock,
// and objects that vanish when their last handle closes. Handles belong to
// the current simulated process. An empty name makes an unnamed object.
// Names are opaque keys of at most 256 bytes (never paths).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/handle_table.h"
#include "platform/core/status.h"

namespace platform::objects {

enum class event_reset { manual, automatic };

// Create-or-open: an existing object of the name is opened (its initial
// state arguments are ignored) and already_existed says so. A name held by
// another kind of object answers status_object_type_mismatch.
uint32_t create_mutex(std::string_view name, bool initially_owned, handle& out, bool* already_existed = nullptr);
uint32_t create_event(std::string_view name, event_reset reset, bool initially_set, handle& out,
                      bool* already_existed = nullptr);
uint32_t create_semaphore(std::string_view name, int32_t initial, int32_t maximum, handle& out,
                          bool* already_existed = nullptr);

// Open-existing: status_object_name_not_found when no such object lives.
uint32_t open_mutex(std::string_view name, handle& out);
uint32_t open_event(std::string_view name, handle& out);
uint32_t open_semaphore(std::string_view name, handle& out);

uint32_t set_event(handle h);
uint32_t reset_event(handle h);
// status_mutant_not_owned when the calling thread does not own it.
uint32_t release_mutex(handle h);
uint32_t release_semaphore(handle h, int32_t count, int32_t* previous = nullptr);
bool mutex_held_by_this_thread(handle h);
// Threads waiting on the object now, in all processes (for tests).
uint32_t waiter_count(handle h);

// A reference of the current process to the event in slot index with the
// given serial, which a handle in real process holder_pid names (the kernel
// side of a machine host taking a client's event): status_invalid_handle
// when that process holds no such object, status_object_type_mismatch when
// it is not an event.
uint32_t reference_held_event(uint32_t index, uint32_t serial, int32_t holder_pid,
                              std::shared_ptr<class shared_object>& out);

// Waits on the driver clock; see shared_object::wait_any for the answers.
uint32_t wait_one(handle h, uint32_t timeout_ms);
uint32_t wait_any(std::span<const handle> handles, uint32_t timeout_ms);

// An event's generation: it moves with every set, in every process.
uint32_t event_generation(handle h, uint32_t& out);
// wait_any, where a manual-reset event also counts as signalled once its
// generation has moved from generations[i], so a set that was reset before
// the wait began is still seen. When an event is the answer, its entry
// becomes its generation at that moment, ready for the next wait; other
// entries are left as they are (those of other objects are not read).
uint32_t wait_any_since(std::span<const handle> handles, std::span<uint32_t> generations, uint32_t timeout_ms);

}  // namespace platform::objects
