#pragma once
// Run-time checks of the kernel side's rules: no blocking call while the
// thread runs at dispatch level (under a spin lock or in a deferred call),
// the kernel-side lock order, and misuse such as completing a request twice.
// A violation goes to a handler: by default a message and abort(); tests
// install a recorder.

#include <cstdint>
#include <functional>
#include <string>

namespace platform::kernel {

enum class violation_kind {
  blocking_at_dispatch_level,
  lock_order,
  lock_not_owned,
  lock_recursion,
  request_completed_twice,
};

using violation_handler = std::function<void(violation_kind, const std::string& message)>;

// Installs handler (an empty one restores the default) and returns the previous one.
violation_handler set_violation_handler(violation_handler handler);
void report_violation(violation_kind kind, const std::string& message);

// Dispatch level: raised by spin locks and while deferred calls run.
bool at_dispatch_level();
void raise_to_dispatch_level();
void lower_from_dispatch_level();
class dispatch_level_scope {
 public:
  dispatch_level_scope();
  ~dispatch_level_scope();
  dispatch_level_scope(const dispatch_level_scope&) = delete;
  dispatch_level_scope& operator=(const dispatch_level_scope&) = delete;
};
// Called by every blocking operation.
void assert_can_block(const char* operation);

// The kernel-side lock order, first to last. A lock may be taken only while
// every ranked lock the thread holds comes earlier; locks of one rank do not
// nest. A kernel streaming filter's control mutex sits between the class
// device lock and the driver's device mutex, so a driver that needs the
// filter's child pins takes the filter mutex first. The system-exclusive
// assembler's lock comes last, so holding it across a broadcast (which
// takes the notification-list lock) is caught.
enum class lock_class : uint32_t {
  unranked = 0,
  class_device_lock = 10,
  filter_control_mutex = 15,
  device_mutex = 20,
  device_group_lock = 30,
  engine_spin_lock = 40,
  client_lock = 50,
  notification_list_lock = 60,
  block_lock = 70,
  queue_lock = 70,
  ring_lock = 70,
  midi_assembler_lock = 80,
};

const char* lock_class_name(lock_class c);
void note_lock_acquired(lock_class c, const void* lock);
void note_lock_released(lock_class c, const void* lock);

}  // namespace platform::kernel
