#pragma once
// The status and wait-result values the platform layer answers with; the
// statuses themselves are the shared ones.

#include <cstdint>

#include "common/status.h"

namespace platform {

using common::nt_status;
using common::status_success;
using common::status_timeout;
using common::status_pending;
using common::status_unsuccessful;
using common::status_invalid_handle;
using common::status_invalid_parameter;
using common::status_more_processing_required;
using common::status_access_denied;
using common::status_object_type_mismatch;
using common::status_object_name_invalid;
using common::status_object_name_not_found;
using common::status_object_path_not_found;
using common::status_mutant_not_owned;
using common::status_semaphore_limit_exceeded;
using common::status_insufficient_resources;
using common::status_cancelled;

// Results of a wait: the index of the signalled object, the abandoned base
// plus the index of an abandoned mutex, the time-out, or a failure.
inline constexpr uint32_t wait_signalled_0 = 0;
inline constexpr uint32_t wait_abandoned_0 = 0x80;
inline constexpr uint32_t wait_timeout = 0x102;
inline constexpr uint32_t wait_failed = 0xFFFFFFFF;

// Time-out in milliseconds that never expires.
inline constexpr uint32_t infinite_ms = 0xFFFFFFFF;

}  // namespace platform
