#pragma once
// The request blocks (URBs) a function driver sends to the bus. Every URB
// starts with urb_header; `length` must cover the function's structure (for
// isochronous transfers, the packets too), or the bus refuses it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/status.h"

namespace platform::usb {

// Request statuses are the platform's (platform::usb::status_success works too).
using namespace platform::statuses;

// URB statuses: the bus driver's own, beside the request's status.
inline constexpr uint32_t usbd_status_success = 0x00000000;
inline constexpr uint32_t usbd_status_pending = 0x40000000;
inline constexpr uint32_t usbd_status_crc = 0xC0000001;
inline constexpr uint32_t usbd_status_stall_pid = 0xC0000004;
inline constexpr uint32_t usbd_status_dev_not_responding = 0xC0000005;
inline constexpr uint32_t usbd_status_endpoint_halted = 0xC0000030;
inline constexpr uint32_t usbd_status_bad_start_frame = 0xC0000A00;
inline constexpr uint32_t usbd_status_isoch_request_failed = 0xC0000B00;
inline constexpr uint32_t usbd_status_device_gone = 0xC0007000;
inline constexpr uint32_t usbd_status_canceled = 0xC0010000;
inline constexpr uint32_t usbd_status_iso_not_accessed_by_hw = 0xC0020000;
inline constexpr uint32_t usbd_status_invalid_urb_function = 0x80000200;
inline constexpr uint32_t usbd_status_invalid_parameter = 0x80000300;
inline constexpr uint32_t usbd_status_invalid_pipe_handle = 0x80000600;
inline constexpr uint32_t usbd_status_invalid_configuration_descriptor = 0x80000800;
inline constexpr uint32_t usbd_status_buffer_too_small = 0xC0003000;

using usbd_pipe_handle = uint32_t;           // 0: none / the default pipe
using usbd_configuration_handle = uint32_t;  // 0: not configured
using usbd_interface_handle = uint32_t;

enum urb_function : uint16_t {
  urb_function_select_configuration = 0x0000,
  urb_function_select_interface = 0x0001,
  urb_function_abort_pipe = 0x0002,
  urb_function_get_current_frame_number = 0x0007,
  urb_function_control_transfer = 0x0008,
  urb_function_bulk_or_interrupt_transfer = 0x0009,
  urb_function_isoch_transfer = 0x000A,
  urb_function_get_descriptor_from_device = 0x000B,
  urb_function_vendor_device = 0x0017,
  urb_function_vendor_interface = 0x0018,
  urb_function_vendor_endpoint = 0x0019,
  urb_function_class_device = 0x001A,
  urb_function_class_interface = 0x001B,
  urb_function_class_endpoint = 0x001C,
  urb_function_sync_reset_pipe_and_clear_stall = 0x001E,
  urb_function_get_descriptor_from_interface = 0x0028,
};

// transfer_flags
inline constexpr uint32_t usbd_transfer_direction_in = 0x1;
inline constexpr uint32_t usbd_short_transfer_ok = 0x2;
inline constexpr uint32_t usbd_start_iso_transfer_asap = 0x4;

// Pipe flags a driver may ask for at interface selection; 8 asks for mapped
// transfers. The bus keeps the flags and returns them in the pipe information.
inline constexpr uint32_t usbd_pf_map_add_transfers = 0x8;

enum usbd_pipe_type : uint32_t {
  usbd_pipe_type_control = 0,
  usbd_pipe_type_isochronous = 1,
  usbd_pipe_type_bulk = 2,
  usbd_pipe_type_interrupt = 3,
};

inline constexpr size_t usbd_max_pipes_per_interface = 32;
inline constexpr uint32_t usbd_default_maximum_transfer_size = 4096;
// An isochronous transfer carries at most this many packets (one per frame).
inline constexpr uint32_t usbd_max_iso_packets = 255;
// A start frame further ahead than this is refused.
inline constexpr uint32_t usbd_iso_start_frame_range = 1024;

struct urb_header {
  uint16_t length = 0;
  uint16_t function = 0;
  uint32_t status = 0;
};

struct usbd_pipe_information {
  // Returned by the bus.
  uint16_t maximum_packet_size = 0;
  uint8_t endpoint_address = 0;
  uint8_t interval = 0;
  usbd_pipe_type pipe_type = usbd_pipe_type_control;
  usbd_pipe_handle pipe_handle = 0;
  // Given by the driver and returned unchanged; the bus does not limit
  // transfers by it.
  uint32_t maximum_transfer_size = usbd_default_maximum_transfer_size;
  uint32_t pipe_flags = 0;
};

struct usbd_interface_information {
  uint8_t interface_number = 0;
  uint8_t alternate_setting = 0;
  // Returned by the bus.
  uint8_t interface_class = 0;
  uint8_t interface_subclass = 0;
  uint8_t interface_protocol = 0;
  usbd_interface_handle interface_handle = 0;
  uint32_t number_of_pipes = 0;
  std::array<usbd_pipe_information, usbd_max_pipes_per_interface> pipes{};
};

// configuration_descriptor null selects no configuration.
struct urb_select_configuration {
  urb_header hdr;
  const uint8_t* configuration_descriptor = nullptr;
  usbd_configuration_handle configuration_handle = 0;  // out
  uint32_t interface_count = 0;
  usbd_interface_information* interfaces = nullptr;
};

struct urb_select_interface {
  urb_header hdr;
  usbd_configuration_handle configuration_handle = 0;
  usbd_interface_information interface;
};

struct urb_pipe_request {
  urb_header hdr;
  usbd_pipe_handle pipe_handle = 0;
};

struct urb_frame_number {
  urb_header hdr;
  uint32_t frame_number = 0;  // out
};

struct urb_control_descriptor_request {
  urb_header hdr;
  uint32_t transfer_buffer_length = 0;  // in: room, out: bytes returned
  void* transfer_buffer = nullptr;
  uint8_t index = 0;
  uint8_t descriptor_type = 0;
  uint16_t language_id = 0;  // wIndex: language for strings, interface for the interface form
};

// Class and vendor requests; the bus builds the setup packet from the
// function (recipient, type) and the direction flag.
struct urb_control_vendor_or_class_request {
  urb_header hdr;
  uint32_t transfer_flags = 0;
  uint32_t transfer_buffer_length = 0;  // in: room or bytes to send, out: bytes moved
  void* transfer_buffer = nullptr;
  uint8_t request_type_reserved_bits = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

// A control transfer with a setup packet of the caller; pipe_handle 0 is the
// default pipe.
struct urb_control_transfer {
  urb_header hdr;
  usbd_pipe_handle pipe_handle = 0;
  uint32_t transfer_flags = 0;
  uint32_t transfer_buffer_length = 0;
  void* transfer_buffer = nullptr;
  std::array<uint8_t, 8> setup_packet{};
};

struct urb_bulk_or_interrupt_transfer {
  urb_header hdr;
  usbd_pipe_handle pipe_handle = 0;
  uint32_t transfer_flags = 0;
  uint32_t transfer_buffer_length = 0;  // in: room or bytes to send, out: bytes moved
  void* transfer_buffer = nullptr;
};

struct usbd_iso_packet_descriptor {
  uint32_t offset = 0;
  uint32_t length = 0;  // input: set by the bus to the bytes received
  uint32_t status = 0;
};

struct urb_isoch_transfer {
  urb_header hdr;
  usbd_pipe_handle pipe_handle = 0;
  uint32_t transfer_flags = 0;
  uint32_t transfer_buffer_length = 0;
  void* transfer_buffer = nullptr;
  uint32_t start_frame = 0;  // in unless ASAP; out: the frame of packet 0
  uint32_t number_of_packets = 0;
  uint32_t error_count = 0;  // out
  usbd_iso_packet_descriptor iso_packet[];  // number_of_packets entries follow
};

// Bytes an isochronous URB of n packets needs.
inline constexpr size_t isoch_urb_size(uint32_t packets) {
  return sizeof(urb_isoch_transfer) + packets * sizeof(usbd_iso_packet_descriptor);
}

}  // namespace platform::usb
