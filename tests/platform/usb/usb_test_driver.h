#pragma once
// A small stand-in for a function driver in tests: a bus in virtual time with
// one simulated interface attached, and helpers that build and send URBs.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb/configuration_request.h"
#include "platform/usb/usb_bus.h"
#include "platform/core/status.h"
#include "platform/usb/urb.h"
#include "sim/simulated_interface.h"

namespace yelt::test {

// Records every completion and whether it ran at dispatch level.
struct completion_log {
  struct entry {
    platform::usb::urb_header* urb;
    uint32_t status;
    uint32_t urb_status;  // the URB's status when it completed
    bool at_dispatch;
    uint32_t frame;
  };
  std::vector<entry> entries;
  const platform::usb::usb_bus* bus = nullptr;
  platform::usb::usb_completion completion() { return {&completion_log::routine, this}; }
  static void routine(void* context, platform::usb::urb_header* urb, uint32_t status);
  size_t count_for(const platform::usb::urb_header* urb) const;
};

// A bulk or interrupt transfer on a pipe; input when `in` is set.
inline platform::usb::urb_bulk_or_interrupt_transfer bulk_urb(platform::usb::usbd_pipe_handle pipe,
                                                              std::vector<uint8_t>& buffer, bool in) {
  platform::usb::urb_bulk_or_interrupt_transfer urb;
  urb.hdr.length = sizeof(urb);
  urb.hdr.function = platform::usb::urb_function_bulk_or_interrupt_transfer;
  urb.pipe_handle = pipe;
  urb.transfer_flags = in ? platform::usb::usbd_transfer_direction_in | platform::usb::usbd_short_transfer_ok : 0;
  urb.transfer_buffer = buffer.data();
  urb.transfer_buffer_length = static_cast<uint32_t>(buffer.size());
  return urb;
}

// A clock in virtual time: the bus runs its frames as the test advances it.
struct virtual_clock : platform::clock {
  virtual_clock() { use_virtual(); }
};

class usb_test_driver {
 public:
  explicit usb_test_driver(sim::interface_options options = {}, uint32_t first_frame = 1000);

  virtual_clock clock;
  platform::usb::usb_bus bus;
  std::shared_ptr<sim::simulated_interface> device;
  std::shared_ptr<platform::usb::usb_bus_device> port;
  completion_log log;

  // Sends a URB that completes at once; returns its status.
  uint32_t send(platform::usb::urb_header* urb);
  uint32_t submit(platform::usb::urb_header* urb) { return port->submit_urb(urb, log.completion()); }
  // Advances virtual time; the bus runs every frame on the way.
  void advance(uint32_t ms);

  std::vector<uint8_t> descriptor(uint8_t type, uint8_t index, uint16_t language = 0, uint32_t room = 1024,
                                  uint32_t* status = nullptr);
  // The configuration set as a driver reads it: 9 bytes, then the total.
  std::vector<uint8_t> configuration();
  // Selects the configuration with alternate setting 0 of every interface.
  uint32_t select_configuration();
  // Selects an alternate setting; `info` returns the pipes.
  uint32_t select_alternate(uint8_t interface_number, uint8_t alternate,
                            platform::usb::usbd_interface_information* info = nullptr, uint32_t pipe_flags = 0);
  platform::usb::usbd_pipe_handle pipe_of(uint8_t interface_number, uint8_t alternate, uint8_t endpoint);
  uint32_t class_request(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                         std::vector<uint8_t>& data);

  platform::usb::usbd_configuration_handle configuration_handle = 0;
  std::vector<uint8_t> config_bytes;
};

}  // namespace yelt::test
