#pragma once
// The statuses the platform layer answers with (the shared ones of common/,
// brought into the layer's namespaces) and its wait results. Namespaces of
// the layer outside platform (ks) take them in with
// `using namespace platform::statuses`.

#include <cstdint>

#include "common/status.h"

namespace platform {

namespace statuses {

using common::nt_status;
using common::nt_success;
using common::status_success;
using common::status_pending;
using common::status_timeout;
using common::status_unsuccessful;
using common::status_invalid_parameter;
using common::status_buffer_too_small;
using common::status_buffer_overflow;
using common::status_not_supported;
using common::status_not_implemented;
using common::status_insufficient_resources;
using common::status_device_busy;
using common::status_object_name_not_found;
using common::status_object_name_invalid;
using common::status_object_path_not_found;
using common::status_object_type_mismatch;
using common::status_no_more_entries;
using common::status_invalid_handle;
using common::status_access_denied;
using common::status_cannot_delete;
using common::status_registry_corrupt;
using common::status_registry_io_failed;
using common::status_key_deleted;
using common::status_more_processing_required;
using common::status_mutant_not_owned;
using common::status_semaphore_limit_exceeded;
using common::status_cancelled;
using common::status_no_such_device;
using common::status_device_not_connected;
using common::status_device_removed;
using common::status_invalid_device_request;
using common::status_device_not_ready;
using common::status_invalid_device_state;
using common::status_invalid_buffer_size;
using common::status_not_found;
using common::status_no_match;

// True for the statuses that mean a device is no longer there.
constexpr bool is_device_gone_status(nt_status status) {
  return status == status_no_such_device || status == status_device_not_connected || status == status_device_removed;
}

}  // namespace statuses

using namespace statuses;

// Results of a wait: the index of the signalled object, the abandoned base
// plus the index of an abandoned mutex, the time-out, or a failure.
inline constexpr uint32_t wait_signalled_0 = 0;
inline constexpr uint32_t wait_abandoned_0 = 0x80;
inline constexpr uint32_t wait_timeout = 0x102;
inline constexpr uint32_t wait_failed = 0xFFFFFFFF;

// Time-out in milliseconds that never expires.
inline constexpr uint32_t infinite_ms = 0xFFFFFFFF;

}  // namespace platform
