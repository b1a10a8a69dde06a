/*
 * Reads tag and op from the vendor_request header at the start of the payload and dispatches on
 * them. Sysex send hands the bytes after the header to the sysex output. Sysex receive takes a
 * queued message into the output behind a header-sized gap, and status read copies the status
 * block. dispatch_client_query answers one query value with a fixed answer. returned is zeroed
 * first, so every failing path reports nothing written.
 */
#include "usb/vendor_request.h"

#include <cstring>

#include "common/control_request.h"
#include "usb/wire_access.h"

namespace usb {

using namespace common;

nt_status dispatch_usb_vendor_request(FilterContext& session, sysex_output* sysex,
                                      const std::uint32_t (&status_block)[device_status_words],
                                      const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                                      std::uint32_t output_length, std::uint32_t& returned) {
  returned = 0;
  constexpr std::uint32_t header = sizeof(vendor_request);
  // Checked before any field is read, so a short payload is refused with invalid parameter.
  if (payload_length < header) return status_invalid_parameter;
  const std::uint32_t tag = read_u32(payload, offsetof(vendor_request, tag));
  const std::uint32_t op = read_u32(payload, offsetof(vendor_request, op));

  if (tag == vendor_tag_sysex && op == vendor_op_sysex_send) {
    if (!sysex) return status_unsuccessful;
    return sysex->send(payload + header, payload_length - header);
  }
  if (tag == vendor_tag_sysex && op == vendor_op_sysex_receive) {
    if (!session.queue) return status_unsuccessful;
    // The first header bytes of output are left as they came; the message goes behind them and
    // returned counts both, so a 20-byte message gives header + 20.
    if (output_length < header) return status_buffer_too_small;
    std::uint32_t length = 0;
    const nt_status status = session.queue->take(output + header, output_length - header, length);
    if (nt_success(status)) returned = header + length;
    return status;
  }
  if (tag == vendor_tag_status && op == vendor_op_status_read) {
    if (output_length < sizeof(vendor_status_answer)) return status_buffer_too_small;
    // The whole block, ten 32-bit words, goes to the status field's offset.
    std::memcpy(output + offsetof(vendor_status_answer, status), status_block, sizeof status_block);
    returned = sizeof(vendor_status_answer);
    return status_success;
  }
  return status_invalid_parameter;
}

nt_status dispatch_client_query(bool has_client, const std::uint8_t* payload, std::uint8_t* output,
                                std::uint32_t payload_length, std::uint32_t output_length, std::uint32_t& returned) {
  returned = 0;
  if (!has_client) return status_invalid_parameter;
  // Both sizes must match exactly; a larger buffer is refused as too small as well.
  if (payload_length != sizeof(client_plugin_query) || output_length != sizeof(client_plugin_query))
    return status_buffer_too_small;
  // Only query 0 is answered; any other value is an invalid parameter.
  if (read_u32(payload, offsetof(client_plugin_query, query)) != 0) return status_invalid_parameter;
  write_u32(output, offsetof(client_plugin_query, query), client_query_answer);
  returned = sizeof(client_plugin_query);
  return status_success;
}

}  // namespace usb
