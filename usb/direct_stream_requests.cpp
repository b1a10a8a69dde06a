// Direct-stream requests, handed to the direct-stream worker: creating and
// releasing buffers and checking a format.

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

nt_status handle_create_buffers(request& r) {
  direct_stream_services* direct = r.device.workers().direct_stream;
  if (!direct) return status_unsuccessful;
  return r.answer(direct->create_buffers(r.session, r.engine, r.payload, r.output), create_buffers_record_size);
}

nt_status handle_release_buffers(request& r) {
  // The session's client goes first, even when the listed buffers cannot.
  r.session.direct_client.reset();
  direct_stream_services* direct = r.device.workers().direct_stream;
  if (!direct) return status_unsuccessful;
  return direct->release_buffers(r.session, r.payload);
}

nt_status handle_check_format(request& r) {
  direct_stream_services* direct = r.device.workers().direct_stream;
  if (!direct) return status_unsuccessful;
  direct->check_format(r.engine, r.payload, r.output);
  return r.answer(status_success, check_format_record_size);
}

}  // namespace usb
