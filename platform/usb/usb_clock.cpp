/*
 * Reads the process's monotonic steady clock and turns its nanoseconds since that clock's epoch
 * into 100-nanosecond ticks.
 */
#include "platform/usb/usb_clock.h"

#include <chrono>

namespace platform::usb {

uint64_t usb_steady_clock::now_100ns() const {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

}  // namespace platform::usb
