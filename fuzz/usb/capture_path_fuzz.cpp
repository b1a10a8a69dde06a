// The capture path fed what the device and the bus report: any maximum
// packet size, wire sample size and channel count, any packet lengths and
// statuses over any received bytes; then the captured frames handed to
// input pins of any width and channel count with rings of any size. The
// buffers have the engine's sizes exactly, so a read or write past them
// is caught.
//
// Input: max packet (2 bytes), wire bytes, channels, packets, two pin
// shapes, ring sizes; then per packet {length (4 bytes), status (4 bytes)};
// the rest is the received bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "tests/usb/engine_fixture.h"
#include "usb/isoch_audio_engine.h"
#include "usb/wire_conversion.h"

namespace {

using fuzz_support::fuzz_input;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine = usb::IsochAudioEngine;
  fuzz_input in{data, size};
  const std::uint32_t max_packet = 1 + (in.byte() | in.byte() << 8) % 1023;
  const std::uint32_t wire_bytes = 2 + in.byte() % 3;
  const std::uint32_t channels = 1 + in.byte() % 8;
  const std::uint32_t packets = 1 + in.byte() % engine::max_packets;
  const std::uint32_t frame_bytes = wire_bytes * channels;

  std::vector<std::uint32_t> lengths(packets);
  for (auto& length : lengths) {
    length = in.u32();
    in.u32();  // the packet's status: the path takes any length whatever it says
  }
  std::vector<std::uint8_t> received(std::size_t{engine::input_buffer_packets} * max_packet);
  for (std::size_t i = 0; i < std::size_t{packets} * max_packet; ++i) received[i] = in.byte();

  std::vector<std::uint8_t> conversion(std::size_t{engine::conversion_packets} * max_packet);
  const std::size_t bytes =
      usb::compact_packets(lengths.data(), packets, received.data(), max_packet, frame_bytes, conversion.data());
  check(bytes % frame_bytes == 0 && bytes <= std::size_t{packets} * max_packet);
  const std::size_t frames = bytes / frame_bytes;
  check(frames * channels * 4 <= received.size());
  auto* samples = reinterpret_cast<std::int32_t*>(received.data());
  usb::expand_from_wire(conversion.data(), samples, frames * channels, wire_bytes);

  usb_test::engine_services services;
  usb_test::base_engine capture(services, {usb::format_kind_pcm, usb::format_direction_input, 32, 24, 48000,
                                           channels, 0x4, 0xD});
  usb_test::token_pin pins[2];
  {
    usb::lock_scope mutex(services.mutex);
    for (auto& pin : pins) {
      const std::uint8_t shape = in.byte();
      const std::uint32_t bits = shape & 1 ? 16 : 32;
      services.live.set(usb::usb_param_def_wave_ks_buffers, 2 + in.byte() % 31);
      const usb::format_record format{usb::format_kind_pcm, usb::format_direction_input, bits, bits, 48000,
                                      1 + (shape >> 1) % channels, 0, 0};
      if (capture.add_pin_stream(&pin, nullptr, format, 1) == common::status_success) capture.start_pin_stream(&pin);
    }
  }
  platform::kernel::spin_lock_guard guard(capture.engine_lock());
  bool flip = false;
  capture.capture_distribution(samples, static_cast<std::uint32_t>(frames), flip);
  for (auto& pin : pins) {
    usb::PinStream* stream = capture.find_pin_stream(&pin);
    if (stream == nullptr) continue;
    while (usb::ring_slot* slot = stream->ring.consumer_slot()) {
      check(slot->length <= slot->capacity);
      stream->ring.release_consumed();
    }
  }
  return 0;
}
