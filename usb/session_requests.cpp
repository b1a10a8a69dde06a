// Requests on the session itself: open with the identity exchange, close,
// the staged reset, and the notification queue.

#include <cstring>
#include <string_view>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/package_constants.h"
#include "usb/audio_device.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

// The client identity must hold a NUL inside its fixed field; memchr scans only that field, so an
// unterminated identity yields not supported instead of a read past it.
nt_status handle_open(request& r) {
  const auto* field = r.payload + offsetof(open_request, client_identity);
  const void* nul = std::memchr(field, 0, sizeof(open_request::client_identity));
  if (!nul) return status_not_supported;
  const std::string_view identity(reinterpret_cast<const char*>(field),
                                  static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field));
  // Only the text before the first NUL is checked; bytes after it in the field are ignored.
  if (!nt_success(r.device.check_client_id(identity))) return status_not_supported;
  // The answer is a fresh zeroed open record that carries the driver's identity and this session's
  // id, not an echo of the request.
  open_request record{};
  copy_text_in(record.driver_identity, driver_id_string);
  record.session_id = r.session.session_id;
  r.put(record);
  return r.answer(status_success, sizeof record);
}

nt_status handle_close(request& r) {
  // Close only drops the session's direct-stream client; it writes no answer, so returned keeps
  // the value the caller gave it.
  r.session.direct_client.reset();
  return status_success;
}

nt_status handle_reset(request& r) {
  const std::uint32_t op = r.u32(offsetof(reset_request, op));
  // Only the run-stage op reaches the device and returns its status; mark just flags the session,
  // and any other op succeeds with no effect.
  if (op == reset_op_run_stage) return r.device.reset_stage_for_session(r.session, r.u32(offsetof(reset_request, stage)));
  if (op == reset_op_mark_session) r.session.marked = true;
  return status_success;
}

nt_status handle_notification(request& r) {
  FilterContext& session = r.session;
  switch (r.u32(offsetof(notification_request, op))) {
    case notification_op_register: {
      // A session has at most one queue, and a second register is rejected rather than replacing
      // the first.
      if (session.queue) return status_invalid_parameter;
      notification_services* notifications = r.device.workers().notifications;
      if (!notifications) return status_unsuccessful;
      std::unique_ptr<notification_queue> queue;
      const nt_status status =
          notifications->create_queue(session, r.u32(offsetof(notification_request, event_handle)), queue);
      if (!nt_success(status)) return status;
      // A service that reports success but produces no queue is treated as out of resources.
      if (!queue) return status_insufficient_resources;
      // The session owns the queue, and the device list links only its raw pointer, so unregister
      // unlinks before reset destroys it.
      session.queue = std::move(queue);
      r.device.session_queues().link(session.queue.get());
      return status_success;
    }
    case notification_op_unregister:
      if (!session.queue) return status_invalid_parameter;
      r.device.session_queues().unlink(session.queue.get());
      session.queue.reset();
      return status_success;
    default:
      return status_invalid_parameter;
  }
}

}  // namespace usb
