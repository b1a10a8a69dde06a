/*
 * Wraps a shared event object so the kernel side can set, reset and test it. Resolving a handle
 * first asks the process's attached remote. Only when no remote is attached does it look the
 * handle up in the process's own table, accepting only a shared object of event kind.
 */
#include "platform/kernel/user_event.h"

#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/kernel/remote_process.h"
#include "platform/objects/shared_object.h"

namespace platform::kernel {

user_event::user_event(std::shared_ptr<objects::shared_object> event) : event_(std::move(event)) {}

void user_event::set() { event_->set_event(); }

void user_event::reset() { event_->reset_event(); }

bool user_event::is_set() { return event_->event_is_set(); }

uint32_t reference_user_event(simulated_process& process, handle h, std::shared_ptr<user_event>& out) {
  // Cleared first, so each failing status leaves out null.
  out.reset();
  if (auto remote = remote_process_of(process)) {
    std::shared_ptr<objects::shared_object> event;
    const uint32_t status = remote->reference_event(h, event);
    if (status == status_success) out = std::make_shared<user_event>(std::move(event));
    return status;
  }
  auto object = process.handles().get(h);
  if (!object) return status_invalid_handle;
  auto shared = std::dynamic_pointer_cast<objects::shared_object>(object);
  if (!shared || shared->kind() != objects::object_kind::event) return status_object_type_mismatch;
  out = std::make_shared<user_event>(std::move(shared));
  return status_success;
}

}  // namespace platform::kernel
