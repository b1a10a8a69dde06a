#include "platform/usb/urb_request.h"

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
  uint32_t status = device.submit_urb(urb, {&complete_request, &request});
  if (status != status_pending) return status;
  request.set_cancel_routine([&device, urb](platform::kernel::request&) { device.cancel_urb(urb); });
  // A cancel that came before the routine was in place is carried out here.
  if (request.cancelled() && request.set_cancel_routine({})) device.cancel_urb(urb);
  return status_pending;
}

}  // namespace platform::usb
