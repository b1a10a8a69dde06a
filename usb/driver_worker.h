#pragma once
// The driver worker of the USB-MIDI endpoints and the HID reader: a routine
// that runs from its engine's start until it is stopped, on a long-running
// work item, with a stop flag and the one bus request it may have in
// flight. Stopping sets the flag and the routine's wake-up event; a request
// still on the bus is given 200 ms and then cancelled; the stop then polls
// every 2 ms until the routine has ended.
//
// Threads and locks: start and stop come from the engines (device mutex,
// passive level); transfer() and read() from the routine. The worker's spin
// lock guards the stop flag and whether the request is on the bus, so a
// cancel only ever meets a request that is in flight (the request itself
// lets a cancel and its completion meet safely).

#include <cstdint>
#include <functional>
#include <string>

#include "common/status.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/long_work_item.h"
#include "platform/kernel/request.h"
#include "platform/kernel/spin_lock.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_bus.h"

namespace usb {

using common::nt_status;

// What a read in the worker's loop came to.
enum class read_outcome { data, retry, end };

class driver_worker {
 public:
  driver_worker() = default;
  ~driver_worker();
  driver_worker(const driver_worker&) = delete;
  driver_worker& operator=(const driver_worker&) = delete;

  // Starts the routine unless it runs; false when it cannot be started.
  bool start(std::string name, std::function<void()> routine);
  // Ends the routine (wake: the event it waits on, or null); without grace
  // (a device that is gone) a request in flight is cancelled at once.
  void stop(platform::kernel::kernel_event* wake, bool grace = true);
  bool stop_requested();
  bool running() const { return !item_.idle(); }
  // The routine waits for the bus or for the clock: the bus holds its
  // request, or it is blocked on its event and neither the event nor the
  // wait's time-out has come yet.
  bool waiting();
  // The routine's wait for its wake-up event (visible to waiting()), for a
  // time-out or until a clock time (never: none).
  std::uint32_t wait(platform::kernel::kernel_event& wake, std::int64_t timeout);
  std::uint32_t wait_until(platform::kernel::kernel_event& wake, std::int64_t deadline);

  // One transfer on the bus that a stop can cancel; status_cancelled
  // without sending when a stop has begun.
  nt_status transfer(platform::usb::usb_bus_device& bus, platform::usb::urb_header* urb);
  // Reads one bulk or interrupt transfer of up to `room` bytes. A removal
  // ends the loop; after another error the loop backs off.
  read_outcome read(platform::usb::usb_bus_device& bus, platform::usb::usbd_pipe_handle pipe, std::uint8_t* buffer,
                    std::uint32_t room, std::uint32_t& received, platform::kernel::kernel_event& wake);
  // After a failed transfer on pipe (urb_status: the bus's answer): a
  // stalled pipe is reset, then the routine waits 10 ms on `wake`. false
  // when the routine is to end.
  bool back_off(platform::usb::usb_bus_device& bus, platform::usb::usbd_pipe_handle pipe, std::uint32_t urb_status,
                platform::kernel::kernel_event& wake);

 private:
  platform::kernel::long_work_item item_;
  platform::kernel::spin_lock lock_;
  bool stop_ = false;    // lock_
  bool on_bus_ = false;  // lock_
  bool submitted_ = false;  // lock_: the bus has taken (or completed) the request
  platform::kernel::kernel_event* waiting_on_ = nullptr;  // lock_
  std::int64_t wait_deadline_ = 0;                          // lock_
  platform::kernel::request request_;
};

// Statuses after which a worker ends: the request was cancelled or the
// device is gone (the request's status or the bus's URB status).
bool ends_worker(nt_status status, std::uint32_t urb_status);

}  // namespace usb
