// The device API library's system-exclusive channel as the plug-in reaches
// it: five entry points found at run time in the machine's system folder,
// never linked, so the plug-in loads in any host and merely has no device
// link where the library is missing. Tests hand the device link a table of
// their own. A loaded library stays loaded as long as its table lives.
#pragma once

#include <memory>

#include "ruaudapi/ruaudapi.h"

namespace VendorIO {

struct SysexChannelApi {
  decltype(&ZOVOZUZ_create) create = nullptr;
  decltype(&ZOVOZUZ_destroy) destroy = nullptr;
  decltype(&ZOVOZUZ_send_sysex) send = nullptr;
  decltype(&ZOVOZUZ_recv_sysex) receive = nullptr;
  decltype(&ZOVOZUZ_get_info) getInfo = nullptr;
  // Holds the library loaded; empty for a table that needs none.
  std::shared_ptr<void> library;

  bool complete() const { return create && destroy && send && receive && getInfo; }
};

// The entry points of the API library in the system folder; an incomplete
// table when it is missing or lacks one of them.
SysexChannelApi loadSystemSysexChannelApi();

// Answers of the channel the link tells apart.
inline constexpr int kChannelOk = ruapi_ok;
inline constexpr int kChannelTooSmall = ruapi_error_too_small;
inline constexpr int kChannelNothingQueued = ruapi_error_nothing_queued;

}  // namespace VendorIO
