// The render mix fed what applications send: pins of any width, channel
// count and kind, frames of any size and bytes, transfers of any length.
// The mix must stay inside its buffer and every slot inside its data.
//
// Input: engine channels, pin count, then per pin {channels, width, kind},
// then commands: {0, pin, size, bytes...} queues a frame; {1, frames} mixes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_reached.h"
#include "tests/usb/engine_fixture.h"

namespace {

using fuzz_support::fuzz_input;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input in{data, size};
  const std::uint32_t engine_channels = 1 + in.byte() % 8;
  usb::format_record engine_format{usb::format_kind_digital_pcm, usb::format_direction_output, 32, 32, 48000,
                                   engine_channels, 0x4, 0x9};
  usb_test::engine_services services;
  usb_test::base_engine engine(services, engine_format);
  services.live.set(usb::usb_param_mute_wdm, in.byte() & 1);
  usb_test::token_pin pins[3];
  const std::uint32_t pin_count = 1 + in.byte() % 3;
  {
    usb::lock_scope mutex(services.mutex);
    for (std::uint32_t i = 0; i < pin_count; ++i) {
      const std::uint8_t shape = in.byte();
      const std::uint32_t bits = shape & 1 ? 16 : 32;
      const std::uint32_t kind = shape & 2 ? usb::format_kind_ac3 : usb::format_kind_digital_pcm;
      const usb::format_record pin{kind, usb::format_direction_output, bits, bits, 48000,
                                   1 + (shape >> 2) % engine_channels, 0, 0};
      if (engine.add_pin_stream(&pins[i], nullptr, pin, 1) != common::status_success) continue;
      engine.start_pin_stream(&pins[i]);
    }
  }

  constexpr std::int32_t sentinel = 0x5A5A5A5A;
  while (in.more()) {
    const std::uint8_t command = in.byte();
    if ((command & 1) == 0) {
      ks::ks_pin* pin = &pins[in.byte() % 3];
      const std::uint32_t length = in.byte() * 4u + in.byte() % 4;
      std::vector<std::uint8_t> frame(length);
      for (auto& b : frame) b = in.byte();
      platform::kernel::spin_lock_guard guard(engine.engine_lock());
      usb::PinStream* stream = engine.find_pin_stream(pin);
      if (stream == nullptr) continue;
      usb::ring_slot* slot = stream->ring.producer_slot(length);
      if (slot == nullptr) continue;
      if (length != 0) std::memcpy(slot->buffer, frame.data(), length);
      slot->length = length;
      stream->ring.commit_produced();
    } else {
      const std::uint32_t frames = in.byte();
      std::vector<std::int32_t> mix((frames + 1) * engine_channels, sentinel);
      bool flip = false;
      platform::kernel::spin_lock_guard guard(engine.engine_lock());
      fuzz_support::reached();
      engine.render_mix(mix.data(), frames, flip);
      for (std::uint32_t i = frames * engine_channels; i < mix.size(); ++i) check(mix[i] == sentinel);
      for (const auto& pin : pins) {
        usb::PinStream* stream = engine.find_pin_stream(const_cast<usb_test::token_pin*>(&pin));
        if (stream == nullptr) continue;
        if (usb::ring_slot* slot = stream->ring.consumer_slot()) check(slot->consumed <= slot->length);
      }
    }
  }
  return 0;
}
