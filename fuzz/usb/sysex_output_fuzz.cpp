// System-exclusive sends split anywhere, interleaved with MIDI output pin
// events and with time passing, through the output ring, its queue test
// and the packer into transfers of any size, some of which fail: the ring
// never takes more than its room, packets are whole, and every frame is
// completed in the end.

#include "fuzz/usb/midi_engine_fuzz.h"
#include "tests/support/clock_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace usb_fuzz;
  yelt::test::ScopedVirtualClock clock;
  usb_test::engine_services services;
  auto endpoint = make_endpoint(0x03, nullptr);
  midi_engine engine(&services, endpoint, 1);
  engine.open_pin(services);
  fuzz_support::reached();
  std::uint8_t packets[64];
  std::size_t at = 0;
  auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
  while (at < size) {
    const std::uint8_t op = next();
    const std::uint32_t n = std::min<std::uint32_t>(op >> 2, static_cast<std::uint32_t>(size - at));
    switch (op & 3) {
      case 0: {
        // A send is taken whole or not at all.
        const bool taken = endpoint->send_sysex(data + at, n) == common::status_success;
        check(taken || n != 0);
        if (taken && n != 0) check(!endpoint->ring().empty());
        at += n;
        break;
      }
      case 1: {
        // One music-format event of n bytes.
        std::uint8_t frame[8 + 64] = {};
        const std::uint32_t count = std::min<std::uint32_t>(n, 64);
        std::memcpy(frame + 4, &count, 4);
        std::memcpy(frame + 8, data + at, count);
        queue_frame(engine, frame, 8 + ((count + 3) & ~3u));
        at += count;
        break;
      }
      case 2: {
        const std::uint32_t room = 4 * (1 + n % 16);
        const std::uint32_t written = endpoint->fill_output(packets, room);
        check_packets(packets, written, room);
        // A transfer that fails gives the ring its bytes back.
        if (n & 16)
          endpoint->output_failed(common::status_unsuccessful);
        else
          endpoint->output_sent();
        break;
      }
      default: clock.advance_ms(100 * (1 + n % 16)); break;
    }
  }
  // With time enough, everything drains and the pin's frame is done.
  for (int round = 0; round < 2000 && (!endpoint->ring().empty() || frame_pending(engine)); ++round) {
    const std::uint32_t written = endpoint->fill_output(packets, sizeof packets);
    check_packets(packets, written, sizeof packets);
    endpoint->output_sent();
    if (written == 0) clock.advance_ms(1000);
  }
  check(endpoint->ring().empty() && !frame_pending(engine));
  return 0;
}
