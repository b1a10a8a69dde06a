#pragma once
// Kernel statuses of the private control channel and the Win32 error codes
// that user-mode callers see for them.

#include <cstdint>

namespace common {

// A kernel status (32 bits; the top two bits are its severity).
using nt_status = std::uint32_t;

inline constexpr nt_status status_success = 0x00000000;
inline constexpr nt_status status_pending = 0x00000103;
inline constexpr nt_status status_invalid_parameter = 0xC000000D;       // bad header, lengths, op, token
inline constexpr nt_status status_buffer_too_small = 0xC0000023;        // record too short, answer too big
inline constexpr nt_status status_unsuccessful = 0xC0000001;            // unknown code, not ready, failed
inline constexpr nt_status status_not_supported = 0xC00000BB;
inline constexpr nt_status status_insufficient_resources = 0xC000009A;  // out of memory
inline constexpr nt_status status_device_busy = 0x80000011;
inline constexpr nt_status status_reset_needed = 0xC0000046;  // stored; takes effect after a device reset
inline constexpr nt_status status_nothing_queued = 0x80000022;
inline constexpr nt_status status_object_name_not_found = 0xC0000034;  // missing parameter
inline constexpr nt_status status_buffer_overflow = 0x80000005;        // value longer than the buffer
inline constexpr nt_status status_device_failure = 0xFFFFFFFF;  // what a device answers for an operation it lacks

// Further kernel statuses of the platform's services (registry, objects,
// kernel streaming, the bus).
inline constexpr nt_status status_no_more_entries = 0x8000001A;
inline constexpr nt_status status_invalid_handle = 0xC0000008;
inline constexpr nt_status status_access_denied = 0xC0000022;
inline constexpr nt_status status_object_name_invalid = 0xC0000033;
inline constexpr nt_status status_cannot_delete = 0xC0000121;
inline constexpr nt_status status_registry_corrupt = 0xC000014C;
inline constexpr nt_status status_registry_io_failed = 0xC000014D;
inline constexpr nt_status status_key_deleted = 0xC000017C;
inline constexpr nt_status status_timeout = 0x00000102;
inline constexpr nt_status status_more_processing_required = 0xC0000016;
inline constexpr nt_status status_object_type_mismatch = 0xC0000024;
inline constexpr nt_status status_object_path_not_found = 0xC000003A;
inline constexpr nt_status status_mutant_not_owned = 0xC0000046;  // same value as status_reset_needed
inline constexpr nt_status status_semaphore_limit_exceeded = 0xC0000047;
inline constexpr nt_status status_cancelled = 0xC0000120;
inline constexpr nt_status status_no_such_device = 0xC000000E;
inline constexpr nt_status status_device_not_connected = 0xC000009D;
inline constexpr nt_status status_device_removed = 0xC00002B6;
inline constexpr nt_status status_not_implemented = 0xC0000002;
inline constexpr nt_status status_invalid_device_request = 0xC0000010;
inline constexpr nt_status status_device_not_ready = 0xC00000A3;
inline constexpr nt_status status_invalid_device_state = 0xC0000184;
inline constexpr nt_status status_invalid_buffer_size = 0xC0000206;
inline constexpr nt_status status_not_found = 0xC0000225;
inline constexpr nt_status status_no_match = 0xC0000272;
inline constexpr nt_status status_device_configuration_error = 0xC0000182;

// Win32 error codes (Windows values), the one definition for every face that
// answers them: the private channel's table, the registry, device files and
// device enumeration.
inline constexpr std::uint32_t error_success = 0;
inline constexpr std::uint32_t error_invalid_function = 1;
inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;  // also: deleting a registry key that has subkeys
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_not_ready = 21;
inline constexpr std::uint32_t error_gen_failure = 31;
inline constexpr std::uint32_t error_not_supported = 50;
inline constexpr std::uint32_t error_invalid_parameter = 87;
inline constexpr std::uint32_t error_insufficient_buffer = 122;
inline constexpr std::uint32_t error_busy = 170;
inline constexpr std::uint32_t error_more_data = 234;
inline constexpr std::uint32_t error_no_more_items = 259;
inline constexpr std::uint32_t error_reset_needed = 288;
inline constexpr std::uint32_t error_unmapped_status = 317;  // any status without a row
inline constexpr std::uint32_t error_io_pending = 997;
inline constexpr std::uint32_t error_registry_corrupt = 1015;
inline constexpr std::uint32_t error_registry_io_failed = 1016;
inline constexpr std::uint32_t error_key_deleted = 1018;
inline constexpr std::uint32_t error_nothing_queued = 1104;
inline constexpr std::uint32_t error_privilege_not_held = 1314;
inline constexpr std::uint32_t error_invalid_window_handle = 1400;
inline constexpr std::uint32_t error_no_system_resources = 1450;
inline constexpr std::uint32_t error_invalid_task_name = 1550;
inline constexpr std::uint32_t error_invalid_task_index = 1551;
inline constexpr std::uint32_t error_datatype_mismatch = 1629;
inline constexpr std::uint32_t error_unsupported_type = 1630;
inline constexpr std::uint32_t error_not_enough_quota = 1816;

enum class status_severity { success, informational, warning, error };

constexpr status_severity severity_of(nt_status status) {
  switch (status >> 30) {
    case 0: return status_severity::success;
    case 1: return status_severity::informational;
    case 2: return status_severity::warning;
    default: return status_severity::error;
  }
}

// Success and informational statuses succeed; warnings (0x8xxxxxxx) and
// errors (0xCxxxxxxx) are failures for the caller.
constexpr bool nt_success(nt_status status) { return (status & 0x80000000u) == 0; }
constexpr bool is_warning_status(nt_status status) { return severity_of(status) == status_severity::warning; }
constexpr bool is_error_status(nt_status status) { return severity_of(status) == status_severity::error; }

// The Win32 code a caller sees for a status; error_unmapped_status for any
// status without a row.
std::uint32_t win32_code_of(nt_status status);

}  // namespace common
