#pragma once
// The few status and wait-result values the platform layer answers with.
// Plain 32-bit values, as the driver side compares them.

#include <cstdint>

namespace platform {

inline constexpr uint32_t status_success = 0;
inline constexpr uint32_t status_timeout = 0x00000102;
inline constexpr uint32_t status_pending = 0x00000103;
inline constexpr uint32_t status_unsuccessful = 0xC0000001;
inline constexpr uint32_t status_invalid_handle = 0xC0000008;
inline constexpr uint32_t status_invalid_parameter = 0xC000000D;
inline constexpr uint32_t status_more_processing_required = 0xC0000016;
inline constexpr uint32_t status_access_denied = 0xC0000022;
inline constexpr uint32_t status_object_type_mismatch = 0xC0000024;
inline constexpr uint32_t status_object_name_invalid = 0xC0000033;
inline constexpr uint32_t status_object_name_not_found = 0xC0000034;
inline constexpr uint32_t status_object_path_not_found = 0xC000003A;
inline constexpr uint32_t status_mutant_not_owned = 0xC0000046;
inline constexpr uint32_t status_semaphore_limit_exceeded = 0xC0000047;
inline constexpr uint32_t status_insufficient_resources = 0xC000009A;
inline constexpr uint32_t status_cancelled = 0xC0000120;

// Results of a wait: the index of the signalled object, the abandoned base
// plus the index of an abandoned mutex, the time-out, or a failure.
inline constexpr uint32_t wait_signalled_0 = 0;
inline constexpr uint32_t wait_abandoned_0 = 0x80;
inline constexpr uint32_t wait_timeout = 0x102;
inline constexpr uint32_t wait_failed = 0xFFFFFFFF;

// Time-out in milliseconds that never expires.
inline constexpr uint32_t infinite_ms = 0xFFFFFFFF;

}  // namespace platform
