// Bulk transfers of any bytes through the USB-MIDI input path: the packet
// walk, each engine's system-exclusive assembler and the music-format
// formatter of its pin. Whole messages only are handed on, once per
// endpoint, and no system-exclusive byte reaches a pin.

#include <cstring>

#include "fuzz/usb/midi_engine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace usb_fuzz;
  usb_test::engine_services services;
  services.live.set(usb::usb_param_def_midi_ks_buffers, 8);
  checking_sink sink;
  auto endpoint = make_endpoint(0x84, &sink);
  midi_engine first(&services, endpoint, 1), second(&services, endpoint, 2);
  first.open_pin(services);
  second.open_pin(services);
  fuzz_support::reached();
  // Transfers of up to 64 bytes, as the worker reads them.
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = std::min<std::size_t>(1 + data[at] % 64, size - at - 1);
    ++at;
    endpoint->take_input(data + at, static_cast<std::uint32_t>(length));
    at += length;
    for (midi_engine* engine : {&first, &second}) {
      platform::kernel::spin_lock_guard guard(engine->engine_lock());
      usb::PinStream* stream = engine->stream();
      while (usb::ring_slot* slot = stream->ring.consumer_slot()) {
        std::uint32_t count = 0;
        std::memcpy(&count, slot->buffer + 4, 4);
        check(count >= 1 && count <= usb::midi_event_max_bytes);
        for (std::uint32_t i = 0; i < count; ++i) check(slot->buffer[8 + i] != 0xF0);
        stream->ring.release_consumed();
      }
    }
  }
  return 0;
}
