#pragma once
// Statuses the bus answers: request statuses (NTSTATUS values) and the bus
// driver's own URB statuses.

#include <cstdint>

#include "common/status.h"

namespace platform::usb {

// Request statuses are the shared ones.
using common::status_success;
using common::status_pending;
using common::status_unsuccessful;
using common::status_invalid_parameter;
using common::status_no_such_device;
using common::status_insufficient_resources;
using common::status_device_not_connected;
using common::status_cancelled;
using common::status_device_removed;
using common::status_not_supported;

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

using common::nt_success;

// True for the statuses that mean the device is no longer there.
inline constexpr bool is_device_gone_status(uint32_t status) {
  return status == status_no_such_device || status == status_device_not_connected ||
         status == status_device_removed;
}

}  // namespace platform::usb
