// MIDI input bytes as a device sends them, through the music-format
// formatter into a MIDI input pin's ring: every event is whole, at most 12
// bytes, and fits its slot.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_reached.h"
#include "tests/usb/engine_fixture.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const usb::format_record midi_in{usb::format_kind_midi, usb::format_direction_input, 0, 0, 0, 1, 0, 0};
  usb_test::engine_services services;
  services.live.set(usb::usb_param_def_midi_ks_buffers, 8);
  usb_test::base_engine engine(services, midi_in);
  usb_test::token_pin pin;
  {
    usb::lock_scope mutex(services.mutex);
    fuzz_support::require_set_up(engine.add_pin_stream(&pin, nullptr, midi_in, 1) == common::status_success,
                                 "the engine refuses a MIDI input pin");
    fuzz_support::require_set_up(engine.start_pin_stream(&pin) == common::status_success, "the MIDI pin does not start");
  }
  fuzz_support::reached();
  // Small pieces, draining the ring between them as the pin would.
  for (std::size_t at = 0; at < size; at += 5) {
    const std::size_t piece = size - at < 5 ? size - at : 5;
    engine.deliver_midi_input(data + at, static_cast<std::uint32_t>(piece));
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    usb::PinStream* stream = engine.find_pin_stream(&pin);
    while (usb::ring_slot* slot = stream->ring.consumer_slot()) {
      std::uint32_t count = 0;
      check(slot->length >= 8 && slot->length <= slot->capacity);
      std::memcpy(&count, slot->buffer + 4, 4);
      check(count >= 1 && count <= usb::midi_event_max_bytes);
      check(slot->length == 8 + ((count + 3) & ~3u));
      stream->ring.release_consumed();
    }
  }
  return 0;
}
