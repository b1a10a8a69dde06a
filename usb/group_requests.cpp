// Device-group requests: join, release and the members' status.

#include <algorithm>

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/request_handlers.h"

namespace usb {

using namespace common;

nt_status handle_join(request& r) {
  // Set first, so the token record's size is answered on every path, refusals included.
  r.returned = sizeof(group_token_request);  // also when the join fails
  // A session holds at most one group at a time.
  if (r.session.group_token != 0) return status_device_busy;
  group_services* groups = r.device.workers().groups;
  if (!groups) return status_unsuccessful;
  std::uint32_t token = r.u32(0);
  const nt_status status = groups->join(token);
  // The session keeps the token only after a successful join; the token is written to the output
  // whatever the status.
  if (nt_success(status)) r.session.group_token = token;
  write_u32(r.output, 0, token);
  return status;
}

nt_status handle_release(request& r) {
  const std::uint32_t token = r.u32(0);
  // Token 0 never names a group, and a session may release only the token it joined with.
  if (token == 0 || token != r.session.group_token) return status_invalid_parameter;
  group_services* groups = r.device.workers().groups;
  if (!groups) return status_unsuccessful;
  const nt_status status = groups->leave(token);
  if (nt_success(status)) r.session.group_token = 0;
  return r.answer(status, sizeof(group_token_request));
}

nt_status handle_get_status(request& r) {
  constexpr std::uint32_t header = sizeof(group_status_request);
  constexpr std::uint32_t entry = sizeof(device_status_t);
  const std::uint32_t count = r.u32(offsetof(group_status_request, count));
  // In 64 bits, so that no count can wrap the rule.
  if (count != 0 && r.payload_length < header + std::uint64_t{entry} * count) return status_buffer_too_small;
  const std::uint32_t token = r.u32(offsetof(group_status_request, token));
  if (token == 0 || token != r.session.group_token) return status_invalid_parameter;
  group_services* groups = r.device.workers().groups;
  if (!groups) return status_unsuccessful;
  std::uint32_t written = 0;
  auto* entries = reinterpret_cast<device_status_t*>(r.output + header);
  const nt_status status = groups->get_status(token, count, entries, written);
  if (!nt_success(status)) return status;
  // With a count of 0 the count field is not rewritten, and the size answered is the header plus
  // one entry.
  if (count == 0) return r.answer(status, header + entry);
  // The written count is capped at the asked one: 6 reported for 4 asked answers 4 entries.
  written = std::min(written, count);
  write_u32(r.output, offsetof(group_status_request, count), written);
  return r.answer(status, header + entry * written);
}

}  // namespace usb
