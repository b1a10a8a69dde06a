// The isochronous engine's capture path fed what the device and the bus
// report: any maximum packet size (at least a wire frame, as the engine
// needs to start), wire sample size and channel count, any packet lengths
// and statuses over any received bytes; the captured frames go to input
// pins of any width and channel count with rings of any size. The engine's
// own slots and buffers are used, so a read or write past them is caught.
//
// Input: max packet (2 bytes), wire bytes, channels, packets; then per
// packet {length (4 bytes), status (4 bytes)}; then the received bytes of
// every packet's place; then per pin {shape, ring size}.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/sample_rates.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_reached.h"
#include "tests/usb/isoch_transfer_fixture.h"

namespace {

using fuzz_support::fuzz_input;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine = usb::IsochAudioEngine;
  fuzz_input in{data, size};
  const std::uint32_t raw_packet = in.byte() | in.byte() << 8;
  const std::uint32_t wire_bytes = 2 + in.byte() % 3;
  const std::uint32_t channels = 1 + in.byte() % 8;
  const std::uint32_t packets = 1 + in.byte() % engine::max_packets;
  const std::uint32_t max_packet = wire_bytes * channels + raw_packet % 1023;

  std::vector<std::uint32_t> lengths(packets), statuses(packets);
  for (std::uint32_t i = 0; i < packets; ++i) {
    lengths[i] = in.u32();
    statuses[i] = in.u32();
  }
  std::vector<std::uint8_t> received(std::size_t{packets} * max_packet);
  for (auto& b : received) b = in.byte();

  usb_test::engine_services services;
  const usb::format_record wire{usb::format_kind_pcm, usb::format_direction_input, wire_bytes * 8, wire_bytes * 8,
                                48000, channels, common::rate_bit_48000, 0};
  usb_test::transfer_engine capture(services, wire, max_packet);
  fuzz_support::require_set_up(capture.prepare_transfers() == common::status_success, "the engine's slots");

  usb_test::token_pin pins[2];
  {
    usb::lock_scope mutex(services.mutex);
    for (auto& pin : pins) {
      const std::uint8_t shape = in.byte();
      const std::uint32_t bits = shape & 1 ? 16 : 32;
      services.live.set(usb::usb_param_def_wave_ks_buffers, 2 + in.byte() % 31);
      const usb::format_record format{usb::format_kind_pcm, usb::format_direction_input, bits, bits, 48000,
                                      1 + (shape >> 1) % channels, 0, 0};
      fuzz_support::require_set_up(capture.add_pin_stream(&pin, nullptr, format, 1) == common::status_success &&
                                       capture.start_pin_stream(&pin) == common::status_success,
                                   "a pin stream");
    }
  }

  platform::kernel::spin_lock_guard guard(capture.engine_lock());
  usb::TransferSlot& slot = capture.transfer_slot(0);
  usb_test::transfer_engine::receive(slot, packets, lengths.data(), statuses.data(), max_packet, received.data());
  fuzz_support::reached();
  capture.capture_path(slot);
  for (auto& pin : pins) {
    usb::PinStream* stream = capture.find_pin_stream(&pin);
    check(stream != nullptr);
    while (usb::ring_slot* filled = stream->ring.consumer_slot()) {
      check(filled->length <= filled->capacity);
      check(filled->length % (stream->format.channels * stream->sample_bytes()) == 0);
      stream->ring.release_consumed();
    }
  }
  return 0;
}
