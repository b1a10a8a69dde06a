#pragma once
// Where the messages an interface sends on its own go: every session's
// notification queue of the device (broadcast with key 0), and, for
// system-exclusive messages, the in-driver device client's input. The
// client's part does nothing until the device has a client.
//
// Threads: called from the MIDI and HID workers at passive level, with no
// lock of theirs held (the broadcast takes the notification-list lock).

#include <cstdint>

namespace usb {

class device_message_sink {
 public:
  virtual ~device_message_sink() = default;
  // A copy of the message into every registered queue.
  virtual void broadcast(const std::uint8_t* bytes, std::uint32_t length) = 0;
  // A complete system-exclusive message for the in-driver client.
  virtual void client_sysex_input(const std::uint8_t* bytes, std::uint32_t length) { (void)bytes, (void)length; }
};

}  // namespace usb
