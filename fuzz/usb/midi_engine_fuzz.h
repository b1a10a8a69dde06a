#pragma once
// A USB-MIDI endpoint with its engines outside a device, for the fuzz
// targets (see tests/usb/midi_engine_fixture.h), and a sink that checks
// what it is handed.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "tests/usb/midi_engine_fixture.h"

namespace usb_fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// The engine whose pin set-up must succeed, or nothing reaches its paths.
class midi_engine : public usb_test::midi_engine {
 public:
  using usb_test::midi_engine::midi_engine;
  void open_pin(usb_test::engine_services& services) {
    fuzz_support::require_set_up(usb_test::midi_engine::open_pin(services),
                                 "the engine refuses a running MIDI pin in its own format");
  }
};

// Messages handed on are whole system-exclusive messages.
class checking_sink : public usb::device_message_sink {
 public:
  void broadcast(const std::uint8_t* bytes, std::uint32_t length) override {
    check(length >= 2 && length <= usb::sysex_assembly_bytes);
    check(bytes[0] == 0xF0 && bytes[length - 1] == 0xF7);
    for (std::uint32_t i = 1; i + 1 < length; ++i) check(bytes[i] < 0x80);
    ++messages;
  }
  std::uint32_t messages = 0;
};

// Puts one frame into the pin's ring, as the pin's process would; false
// when the ring holds one already.
inline bool queue_frame(midi_engine& engine, const std::uint8_t* frame, std::uint32_t length) {
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  usb::PinStream* stream = engine.stream();
  if (!stream->ring.empty()) return false;
  usb::ring_slot* slot = stream->ring.producer_slot(length);
  if (slot == nullptr) return false;
  std::memcpy(slot->buffer, frame, length);
  slot->length = length;
  stream->ring.commit_produced();
  return true;
}

inline bool frame_pending(midi_engine& engine) {
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  return !engine.stream()->ring.empty();
}

// Packets are whole, their bytes past the CIN's count zero.
inline void check_packets(const std::uint8_t* packets, std::uint32_t written, std::uint32_t room) {
  check(written % 4 == 0 && written <= room);
  for (std::uint32_t at = 0; at < written; at += 4) {
    const std::uint32_t count = usb::usb_midi_input_bytes(packets[at] & 0x0F);
    check(count >= 1);
    for (std::uint32_t i = count; i < 3; ++i) check(packets[at + 1 + i] == 0);
  }
}

inline std::shared_ptr<usb::UsbMidiEndpoint> make_endpoint(std::uint8_t address, usb::device_message_sink* sink) {
  return usb_test::make_midi_endpoint(address, sink);
}

}  // namespace usb_fuzz
