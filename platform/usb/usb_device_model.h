#pragma once
// What a device on the simulated bus implements. The bus calls these under
// its own lock, in frame order; a model never calls back into the bus.

#include <cstdint>
#include <vector>

#include "platform/usb/usb_descriptors.h"

namespace platform::usb {

class usb_device_model {
 public:
  virtual ~usb_device_model() = default;

  // A descriptor by type and index; `language_or_interface` is wIndex. False
  // makes the device stall the request. The bus cuts the answer to the room
  // the request gives.
  virtual bool get_descriptor(uint8_t type, uint8_t index, uint16_t language_or_interface,
                              std::vector<uint8_t>& out) = 0;

  // Class and vendor requests. `data` holds setup.length bytes; an input
  // request writes at most that many and sets `transferred`. Answers a URB
  // status: success, usbd_status_stall_pid, or usbd_status_pending to NAK.
  virtual uint32_t control_request(const usb_setup_packet& setup, uint8_t* data, uint32_t& transferred) = 0;

  // Standard requests the bus issues on selection (0: unconfigured).
  virtual void set_configuration(uint8_t value) = 0;
  virtual void set_interface(uint8_t number, uint8_t alternate_setting) = 0;

  // Called at the start of every bus frame, before that frame's transfers.
  virtual void start_of_frame(uint32_t frame) = 0;

  // One isochronous packet per frame and endpoint.
  virtual void isoch_out(uint8_t endpoint, uint32_t frame, const uint8_t* data, uint32_t length) = 0;
  virtual uint32_t isoch_in(uint8_t endpoint, uint32_t frame, uint8_t* data, uint32_t room) = 0;

  // Bulk and interrupt endpoints. Answer usbd_status_pending to NAK (the bus
  // tries again next frame), usbd_status_stall_pid to stall.
  virtual uint32_t bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) = 0;
  virtual uint32_t bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) = 0;

  // A halted endpoint was cleared by a pipe reset.
  virtual void clear_halt(uint8_t endpoint) = 0;
};

}  // namespace platform::usb
