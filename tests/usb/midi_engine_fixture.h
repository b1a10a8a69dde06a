#pragma once
// A USB-MIDI engine on an endpoint outside any device: no bus, a pin that
// is a token (asked to process never), opened in the engine's own format.
// For the tests and fuzz targets of the MIDI paths that need no bus.

#include <cstdint>
#include <memory>

#include "tests/usb/engine_fixture.h"
#include "usb/usb_midi_endpoint.h"
#include "usb/usb_midi_engine.h"

namespace usb_test {

class midi_engine : public usb::UsbMidiEngine {
 public:
  using UsbMidiEngine::UsbMidiEngine;
  using stream_engine::find_pin_stream;
  // Opens one running MIDI pin in the format the engine offers.
  bool open_pin(engine_services& services) {
    usb::lock_scope mutex(services.mutex);
    return add_pin_stream(&pin, nullptr, format_, 1) == common::status_success &&
           start_pin_stream(&pin) == common::status_success;
  }
  usb::PinStream* stream() { return find_pin_stream(&pin); }
  token_pin pin;

 protected:
  void request_processing(usb::PinStream&) override {}
};

inline std::shared_ptr<usb::UsbMidiEndpoint> make_midi_endpoint(std::uint8_t address, usb::device_message_sink* sink) {
  usb::midi_endpoint_entry entry;
  entry.endpoint_address = address;
  entry.max_packet_size = 64;
  return std::make_shared<usb::UsbMidiEndpoint>(entry, sink);
}

}  // namespace usb_test
