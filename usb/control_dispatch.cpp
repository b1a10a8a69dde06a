// The private request table of the audio device: each code with its size
// rule and its handler.

#include <algorithm>
#include <iterator>

#include "common/control_request.h"
#include "usb/audio_device.h"
#include "usb/request_handlers.h"

namespace usb {
namespace {

using namespace common;

// How a row's size is compared with the payload length; only the payload is checked here, and
// output_length is left to the handlers.
enum class size_rule { any, exactly, at_least };

// One row of the request table: the code it answers, how strictly the payload length must match
// size, and the handler that runs once the length passes.
struct request_row {
  std::uint32_t code;
  size_rule rule;
  std::uint32_t size;
  request_handler handler;
};

// Passes every field of the request, including the returned count, to the device's vendor
// dispatch. The row gives it size_rule::any, so even a zero-length payload reaches it.
nt_status handle_vendor(request& r) {
  return r.device.vendor_request_dispatch(r.session, r.engine, r.payload, r.output, r.payload_length,
                                          r.output_length, r.returned);
}

// Searched from the top by code, so only the first row with a given code is ever used. With
// exactly, a payload one byte longer than open_request is refused; with at_least, a parameter
// payload longer than parameter_request passes.
constexpr request_row request_table[] = {
    {ctrl_open, size_rule::exactly, sizeof(open_request), handle_open},
    {ctrl_close, size_rule::any, 0, handle_close},
    {ctrl_device_info, size_rule::exactly, sizeof(device_info), handle_device_info},
    {ctrl_parameter, size_rule::at_least, sizeof(parameter_request), handle_parameter},
    {ctrl_param_descriptor, size_rule::at_least, sizeof(param_descriptor_request), handle_param_descriptor},
    {ctrl_driver_info, size_rule::exactly, sizeof(driver_info), handle_driver_info},
    {ctrl_device_info_ex, size_rule::at_least, sizeof(device_info_ex), handle_device_info_ex},
    {ctrl_create_buffers, size_rule::exactly, create_buffers_record_size, handle_create_buffers},
    {ctrl_buffer_limits, size_rule::exactly, sizeof(buffer_limits_request), handle_buffer_limits},
    {ctrl_release_buffers, size_rule::exactly, release_buffers_record_size, handle_release_buffers},
    {ctrl_reset, size_rule::at_least, sizeof(reset_request), handle_reset},
    {ctrl_check_format, size_rule::exactly, check_format_record_size, handle_check_format},
    {ctrl_samplerate, size_rule::at_least, sizeof(samplerate_request), handle_samplerate},
    {ctrl_clocksource, size_rule::at_least, sizeof(clocksource_request), handle_clocksource},
    {ctrl_describe_channel, size_rule::at_least, sizeof(channel_info_request), handle_describe_channel},
    {ctrl_input_monitoring, size_rule::at_least, sizeof(input_monitoring_request), handle_input_monitoring},
    {ctrl_latencies, size_rule::at_least, sizeof(latency_info_t), handle_latencies},
    {ctrl_streaming_status, size_rule::at_least, sizeof(streaming_status_t), handle_streaming_status},
    {ctrl_join, size_rule::at_least, sizeof(group_token_request), handle_join},
    {ctrl_release, size_rule::at_least, sizeof(group_token_request), handle_release},
    {ctrl_get_status, size_rule::at_least, sizeof(group_status_request) + sizeof(device_status_t), handle_get_status},
    {ctrl_notification, size_rule::at_least, sizeof(notification_request), handle_notification},
    // The vendor operation tests its own length.
    {ctrl_vendor, size_rule::any, 0, handle_vendor},
};

// The final false is reached only for a rule value that is none of the three enumerators.
bool meets(const request_row& row, std::uint32_t payload_length) {
  switch (row.rule) {
    case size_rule::exactly: return payload_length == row.size;
    case size_rule::at_least: return payload_length >= row.size;
    case size_rule::any: return true;
  }
  return false;
}

}  // namespace

nt_status AudioDevice::control_dispatch(FilterContext& session, stream_engine& engine, std::uint32_t code,
                                        const std::uint8_t* payload, std::uint8_t* output,
                                        std::uint32_t payload_length, std::uint32_t output_length,
                                        std::uint32_t& returned) {
  // Cleared first, so an unknown code and a short payload both leave the caller with zero bytes
  // returned.
  returned = 0;
  const auto row = std::find_if(std::begin(request_table), std::end(request_table),
                                [code](const request_row& each) { return each.code == code; });
  // An unknown code gives status_unsuccessful rather than a size error, because the length is
  // checked only after a row is found.
  if (row == std::end(request_table)) return status_unsuccessful;
  if (!meets(*row, payload_length)) return status_buffer_too_small;
  // The request holds returned by reference, so whatever the handler writes there is the caller's
  // count.
  request r{*this, session, engine, payload, output, payload_length, output_length, returned};
  return row->handler(r);
}

}  // namespace usb
