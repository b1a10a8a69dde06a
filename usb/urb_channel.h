#pragma once
// The device's synchronous URB traffic with the bus: every request is
// counted as outstanding while it runs and published so that a stop can
// cancel it; descriptors, strings, class control transfers, the frame
// number, configuration and alternate-setting selection and pipe resets go
// through it. Isochronous streaming counts its own transfers.
//
// Threads and locks: any passive-level thread may submit; the outstanding
// count, its two events and the list of published requests are guarded by
// the channel's spin lock. Synchronous requests wait without a time-out; a
// detached device completes them with its gone status.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/request.h"
#include "platform/kernel/spin_lock.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_bus.h"

namespace usb {

using common::nt_status;

// The device-gone statuses of the bus.
bool device_gone_status(nt_status status);

class urb_channel {
 public:
  urb_channel();
  urb_channel(const urb_channel&) = delete;
  urb_channel& operator=(const urb_channel&) = delete;

  void attach(platform::usb::usb_bus_device* bus) { bus_ = bus; }
  platform::usb::usb_bus_device* bus() const { return bus_; }

  // Back to one outstanding count (the device's own) with its events.
  void reset_io_count();
  std::uint32_t outstanding() const;
  // Drops the device's own count and waits until no request is
  // outstanding: rounds of 100 ms on the single-request event, then up to
  // 100 ms on the idle event, until that succeeds.
  void wait_for_io_drain();
  platform::kernel::kernel_event& idle_event() { return idle_; }
  platform::kernel::kernel_event& single_request_event() { return single_request_; }

  // Sends the URB and waits for it; the request's status.
  nt_status submit_urb_sync(platform::usb::urb_header* urb);
  // Cancels every synchronous request in flight.
  void cancel_published();

  // The bus's current frame number, 0 when the request fails.
  std::uint32_t get_frame_number();
  nt_status get_descriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, void* buffer,
                           std::uint32_t length, std::uint32_t& received);
  // String `index` in the first language of string 0 (read once); empty
  // for index 0 and for any reply that is not a string.
  std::u16string get_string(std::uint8_t index);
  // A control transfer on `pipe` (0: the default pipe); input with short
  // transfers allowed when bit 7 of request_type is set.
  nt_status class_control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          void* data, std::uint32_t length, platform::usb::usbd_pipe_handle pipe = 0);
  // Selects the configuration with its interfaces 0 to count - 1.
  nt_status select_configuration(const std::uint8_t* config, std::size_t length);
  nt_status select_no_configuration();
  platform::usb::usbd_configuration_handle configuration_handle() const { return configuration_; }
  // Selects the alternate setting; `pipes` receives the bus's pipe
  // information. Streaming alternate settings ask for mapped transfers.
  nt_status select_alternate_setting(const std::uint8_t* config, std::size_t length, std::uint8_t interface_number,
                                     std::uint8_t alternate_setting, platform::usb::usbd_interface_information& pipes);
  nt_status reset_pipe(platform::usb::usbd_pipe_handle pipe);

 private:
  void count_up();
  void count_down();

  platform::usb::usb_bus_device* bus_ = nullptr;
  mutable platform::kernel::spin_lock lock_;
  std::uint32_t outstanding_ = 1;
  platform::kernel::kernel_event idle_{platform::kernel::event_type::notification, false};
  platform::kernel::kernel_event single_request_{platform::kernel::event_type::notification, true};
  std::vector<platform::kernel::request*> published_;
  std::uint16_t language_ = 0;
  platform::usb::usbd_configuration_handle configuration_ = 0;
};

}  // namespace usb
