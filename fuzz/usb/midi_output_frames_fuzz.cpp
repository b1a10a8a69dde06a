// Music-format frames as an application writes them, arbitrary bytes, from
// a MIDI output pin into transfers: every event is sent within the frame's
// bytes whatever its byte count claims, packets are whole, and the frame
// is completed after a bounded number of transfers.

#include "fuzz/usb/midi_engine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace usb_fuzz;
  if (size < 1 || size > 4096) return 0;
  usb_test::engine_services services;
  auto endpoint = make_endpoint(0x03, nullptr);
  midi_engine engine(&services, endpoint, 1);
  engine.open_pin(services);
  const std::uint32_t room = 4 * (1 + data[0] % 16);
  fuzz_support::require_set_up(queue_frame(engine, data + 1, static_cast<std::uint32_t>(size - 1)),
                               "the empty ring refuses a frame");
  fuzz_support::reached();
  std::uint8_t packets[64];
  // Each transfer carries at least one packet of the frame, a MIDI byte or more.
  std::size_t transfers = 0;
  while (frame_pending(engine)) {
    check(++transfers <= size + 1);
    const std::uint32_t written = endpoint->fill_output(packets, room);
    check_packets(packets, written, room);
    endpoint->output_sent();
  }
  return 0;
}
