#include "platform/usb/urb_request.h"

#include <thread>

#include "platform/core/status.h"
#include "platform/usb/urb.h"

namespace platform::usb {

namespace {
void complete_request(void* context, urb_header*, uint32_t status) {
  static_cast<platform::kernel::request*>(context)->complete(status, 0);
}
}  // namespace

uint32_t submit_urb_request(usb_bus_device& device, platform::kernel::request& request) {
  auto* urb = static_cast<urb_header*>(request.context);
  if (request.code != ioctl_internal_usb_submit_urb || urb == nullptr) {
    request.complete(status_invalid_parameter, 0);
    return status_invalid_parameter;
  }
  request.mark_pending();
  // In place before the bus owns the request: from then on a completion on
  // the frame thread may finish it and its owner reuse it, so nothing here
  // touches the request after submit_urb. A cancel that comes before the
  // bus has queued the URB retries until it is queued or completing (the
  // completion waits for this routine to return).
  request.set_cancel_routine([&device, urb](platform::kernel::request& cancelled) {
    while (!device.cancel_urb(urb) && !cancelled.completing()) std::this_thread::yield();
  });
  if (request.cancelled() && request.set_cancel_routine({})) {
    request.complete(status_cancelled, 0);
    return status_cancelled;
  }
  return device.submit_urb(urb, {&complete_request, &request});
}

}  // namespace platform::usb
