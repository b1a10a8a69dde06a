#pragma once
// The private control channel's wire form: the 36-byte request header, the
// request codes and the vendor request's tags. A request's input is the
// header, the record and three zero bytes; its output is the record alone.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/guid.h"
#include "common/package_constants.h"

namespace common {

static_assert(std::endian::native == std::endian::little, "wire records are little-endian");

inline constexpr std::uint32_t private_property_id = 14;
inline constexpr std::uint32_t property_flag_get = 1;
inline constexpr std::uint32_t property_flag_set = 2;

#pragma pack(push, 1)
struct control_request_header {
  guid property_set;           // private_property_set
  std::uint32_t property_id;   // private_property_id
  std::uint32_t flags;         // property_flag_get
  std::uint32_t guard_word;    // private_guard_word
  std::uint32_t request_code;  // ctrl_*
  std::uint32_t session;       // from the open request; the kernel does not read it
};
#pragma pack(pop)
static_assert(sizeof(control_request_header) == 36);
static_assert(offsetof(control_request_header, property_id) == 16);
static_assert(offsetof(control_request_header, flags) == 20);
static_assert(offsetof(control_request_header, guard_word) == 24);
static_assert(offsetof(control_request_header, request_code) == 28);
static_assert(offsetof(control_request_header, session) == 32);

// The header every client request carries: a get of the private property.
constexpr control_request_header make_control_request_header(std::uint32_t request_code, std::uint32_t session) {
  return {private_property_set, private_property_id, property_flag_get, private_guard_word, request_code, session};
}

inline constexpr std::size_t request_trailer_size = 3;
// Input length minus output length of every accepted request.
inline constexpr std::size_t request_overhead = sizeof(control_request_header) + request_trailer_size;
static_assert(request_overhead == 39);

// Request codes.
inline constexpr std::uint32_t ctrl_open = 1;
inline constexpr std::uint32_t ctrl_close = 2;
inline constexpr std::uint32_t ctrl_device_info = 3;
inline constexpr std::uint32_t ctrl_parameter = 4;
inline constexpr std::uint32_t ctrl_param_descriptor = 5;
inline constexpr std::uint32_t ctrl_driver_info = 6;
inline constexpr std::uint32_t ctrl_device_info_ex = 7;
inline constexpr std::uint32_t ctrl_create_buffers = 10;
inline constexpr std::uint32_t ctrl_buffer_limits = 11;
inline constexpr std::uint32_t ctrl_release_buffers = 12;
inline constexpr std::uint32_t ctrl_reset = 13;
inline constexpr std::uint32_t ctrl_check_format = 14;
inline constexpr std::uint32_t ctrl_samplerate = 20;
inline constexpr std::uint32_t ctrl_clocksource = 21;
inline constexpr std::uint32_t ctrl_describe_channel = 22;
inline constexpr std::uint32_t ctrl_input_monitoring = 23;
inline constexpr std::uint32_t ctrl_latencies = 24;
inline constexpr std::uint32_t ctrl_streaming_status = 30;
inline constexpr std::uint32_t ctrl_client_query = 40;
inline constexpr std::uint32_t ctrl_join = 50;
inline constexpr std::uint32_t ctrl_release = 51;
inline constexpr std::uint32_t ctrl_get_status = 52;
inline constexpr std::uint32_t ctrl_notification = 53;
inline constexpr std::uint32_t ctrl_usb_info = 100;
// FireWire devices of the framework only; this package's USB driver answers
// them as unknown codes.
inline constexpr std::uint32_t ctrl_1394_bus = 101;
inline constexpr std::uint32_t ctrl_1394_info = 102;
inline constexpr std::uint32_t ctrl_avc_command = 103;
inline constexpr std::uint32_t ctrl_avc_response = 104;
inline constexpr std::uint32_t ctrl_vendor = 10000;

// Vendor request tags and operations.
inline constexpr std::uint32_t vendor_tag_sysex = 0xA5A508BB;
inline constexpr std::uint32_t vendor_tag_status = 0xA5A51C07;
inline constexpr std::uint32_t vendor_tag_hid = 0xA5A51CC5;
inline constexpr std::uint32_t vendor_op_sysex_send = 1;
inline constexpr std::uint32_t vendor_op_sysex_receive = 2;
inline constexpr std::uint32_t vendor_op_status_read = 1;

}  // namespace common
