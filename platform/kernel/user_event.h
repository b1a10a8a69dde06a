#pragma once
// The kernel's reference to an event handle of a user process, so the
// kernel side can set an event that a client waits on. The reference keeps
// the event alive after the client closes its handle or ends.

#include <cstdint>
#include <memory>

#include "platform/core/handle_table.h"

namespace platform {
class simulated_process;
namespace objects {
class shared_object;
}
}  // namespace platform

namespace platform::kernel {

class user_event {
 public:
  explicit user_event(std::shared_ptr<objects::shared_object> event);
  void set();
  void reset();
  // Whether it is set now; a waiter it woke has reset an auto-reset event.
  bool is_set();
  objects::shared_object& object() { return *event_; }

 private:
  std::shared_ptr<objects::shared_object> event_;
};

// References handle of process as an event: status_invalid_handle when the
// process has no such handle, status_object_type_mismatch when it names
// something that is not an event.
uint32_t reference_user_event(simulated_process& process, handle h, std::shared_ptr<user_event>& out);

}  // namespace platform::kernel
