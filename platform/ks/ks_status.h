#pragma once
// Kernel statuses used by the kernel streaming layer and the Plug and Play
// manager. The private channel's statuses and the success rule come from common/.

#include "common/status.h"

namespace ks {

using nt_status = common::nt_status;
using common::nt_success;

using common::status_buffer_overflow;
using common::status_cancelled;
using common::status_device_removed;
using common::status_invalid_handle;
using common::status_timeout;
using common::status_buffer_too_small;
using common::status_device_busy;
using common::status_insufficient_resources;
using common::status_invalid_parameter;
using common::status_not_supported;
using common::status_object_name_not_found;
using common::status_pending;
using common::status_success;
using common::status_unsuccessful;

inline constexpr nt_status status_invalid_device_request = 0xC0000010;
inline constexpr nt_status status_not_implemented = 0xC0000002;
inline constexpr nt_status status_device_not_ready = 0xC00000A3;
inline constexpr nt_status status_invalid_buffer_size = 0xC0000206;
inline constexpr nt_status status_not_found = 0xC0000225;
inline constexpr nt_status status_no_match = 0xC0000272;
inline constexpr nt_status status_invalid_device_state = 0xC0000184;

}  // namespace ks
