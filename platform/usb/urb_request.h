#pragma once
// URBs sent through a kernel request, as a function driver sends them to the
// device below it: the request carries the URB in its context and completes
// when the URB does (completion routines at dispatch level); cancelling the
// request cancels the URB.

#include <cstdint>

#include "platform/kernel/request.h"
#include "platform/usb/usb_bus.h"

namespace platform::usb {

// The internal device control code of URB submission.
inline constexpr uint32_t ioctl_internal_usb_submit_urb = 0x00220003;

// Submits request.context (a urb_header*). Answers status_pending, or the
// final status when the request has completed already. A request cancelled
// before it is submitted completes at once with status_cancelled; a request
// used before is reuse()d by its owner first.
uint32_t submit_urb_request(usb_bus_device& device, platform::kernel::request& request);

}  // namespace platform::usb
