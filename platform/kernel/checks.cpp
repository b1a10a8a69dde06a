/*
 * Keeps the per-thread state behind the kernel-side checks and sends every failure to one
 * process-wide handler. Dispatch level is a per-thread depth counter, so nested raises need
 * matching lowers. Held ranked locks form a per-thread list that note_lock_acquired checks and
 * extends and that note_lock_released trims.
 */
#include "platform/kernel/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <mutex>
#include <vector>

#include "platform/core/blocking_check.h"

namespace platform::kernel {
namespace {

std::mutex handler_mutex;
violation_handler& installed_handler() {
  static violation_handler handler;
  return handler;
}

thread_local int dispatch_depth = 0;

struct held_lock {
  lock_class rank;
  const void* lock;
};
thread_local std::vector<held_lock> held_locks;

// The core's sleeps and the registry calls ask the same question.
[[maybe_unused]] const bool blocking_check_installed = (platform::set_blocking_check(&assert_can_block), true);

}  // namespace

violation_handler set_violation_handler(violation_handler handler) {
  std::lock_guard lock(handler_mutex);
  return std::exchange(installed_handler(), std::move(handler));
}

void report_violation(violation_kind kind, const std::string& message) {
  violation_handler handler;
  {
    std::lock_guard lock(handler_mutex);
    // The handler is copied so it runs without handler_mutex held and may itself install a new
    // handler. With no handler installed, the message goes to stderr and the process aborts.
    handler = installed_handler();
  }
  if (handler) {
    handler(kind, message);
    return;
  }
  std::fprintf(stderr, "kernel check failed: %s\n", message.c_str());
  std::abort();
}

bool at_dispatch_level() { return dispatch_depth > 0; }

void raise_to_dispatch_level() { ++dispatch_depth; }

void lower_from_dispatch_level() { --dispatch_depth; }

dispatch_level_scope::dispatch_level_scope() { raise_to_dispatch_level(); }

dispatch_level_scope::~dispatch_level_scope() { lower_from_dispatch_level(); }

void assert_can_block(const char* operation) {
  if (at_dispatch_level())
    report_violation(violation_kind::blocking_at_dispatch_level,
                     std::string(operation) + " would block at dispatch level");
}

const char* lock_class_name(lock_class c) {
  switch (c) {
    case lock_class::unranked: return "unranked lock";
    case lock_class::class_device_lock: return "class device lock";
    case lock_class::filter_control_mutex: return "filter control mutex";
    case lock_class::device_mutex: return "device mutex";
    case lock_class::device_group_lock: return "device-group lock";
    case lock_class::engine_spin_lock: return "engine spin lock";
    case lock_class::client_lock: return "client lock";
    case lock_class::notification_list_lock: return "notification-list lock";
    // queue_lock and ring_lock share the value 70, so this one case names all three.
    case lock_class::block_lock: return "block, queue or ring lock";
    case lock_class::midi_assembler_lock: return "system-exclusive assembler lock";
  }
  return "lock";
}

void note_lock_acquired(lock_class c, const void* lock) {
  if (c == lock_class::unranked) return;
  for (const held_lock& h : held_locks) {
    // Any held lock of the same or a later rank is a violation. Holding device_mutex (20) and then
    // taking class_device_lock (10) reports, as does taking a second lock of rank 70. Only the
    // first offending entry is reported, and the new lock is still recorded.
    if (h.rank >= c) {
      report_violation(violation_kind::lock_order, std::string("lock order: ") + lock_class_name(c) +
                                                       " taken while holding " + lock_class_name(h.rank));
      break;
    }
  }
  held_locks.push_back({c, lock});
}

void note_lock_released(lock_class c, const void* lock) {
  if (c == lock_class::unranked) return;
  // Locks may be released out of order.
  auto it = std::find_if(held_locks.rbegin(), held_locks.rend(), [&](const held_lock& h) { return h.lock == lock; });
  if (it != held_locks.rend()) held_locks.erase(std::next(it).base());
}

}  // namespace platform::kernel
