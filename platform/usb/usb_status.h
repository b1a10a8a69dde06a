#pragma once
// Statuses the bus answers: request statuses (NTSTATUS values) and the bus
// driver's own URB statuses.

#include <cstdint>

namespace platform::usb {

// Request statuses.
inline constexpr uint32_t status_success = 0x00000000;
inline constexpr uint32_t status_pending = 0x00000103;
inline constexpr uint32_t status_unsuccessful = 0xC0000001;
inline constexpr uint32_t status_invalid_parameter = 0xC000000D;
inline constexpr uint32_t status_no_such_device = 0xC000000E;
inline constexpr uint32_t status_insufficient_resources = 0xC000009A;
inline constexpr uint32_t status_device_not_connected = 0xC000009D;
inline constexpr uint32_t status_cancelled = 0xC0000120;
inline constexpr uint32_t status_device_removed = 0xC00002B6;
inline constexpr uint32_t status_not_supported = 0xC00000BB;

// URB statuses.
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

inline constexpr bool nt_success(uint32_t status) { return status < 0x80000000u; }

// True for the statuses that mean the device is no longer there.
inline constexpr bool is_device_gone_status(uint32_t status) {
  return status == status_no_such_device || status == status_device_not_connected ||
         status == status_device_removed;
}

}  // namespace platform::usb
