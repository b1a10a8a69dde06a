// MIDI input events for MIDI input pins in the music format: a u32 time in
// milliseconds since the pin started (0 when "midi_timestamp_st" is 0), a
// u32 byte count and the bytes, padded to a multiple of 4.

#include <cstring>

#include "platform/core/clock.h"
#include "usb/stream_engine.h"

namespace usb {

void stream_engine::format_midi_input(PinStream& stream, std::uint8_t byte) {
  midi_event event;
  if (!stream.midi_input.feed(byte, event)) return;
  const std::uint32_t padded = (event.count + 3) & ~3u;
  const std::uint32_t size = 8 + padded;
  ring_slot* slot = stream.ring.producer_slot(size);
  if (slot == nullptr) return;  // the pin has fallen behind: the event is lost to it

  std::uint32_t time = 0;
  if (device_->midi_timestamp_st() != 0) {
    const std::int64_t elapsed = platform::the_clock().now() - stream.start_time;
    time = elapsed > 0 ? static_cast<std::uint32_t>(elapsed / platform::ticks_per_ms) : 0;
  }
  std::memset(slot->buffer, 0, size);
  std::memcpy(slot->buffer, &time, 4);
  std::memcpy(slot->buffer + 4, &event.count, 4);
  std::memcpy(slot->buffer + 8, event.bytes, event.count);
  slot->length = size;
  stream.ring.commit_produced();
  stream.engine_bytes += size;
  request_processing(stream);
}

void stream_engine::deliver_midi_input(const std::uint8_t* bytes, std::uint32_t count) {
  platform::kernel::spin_lock_guard guard(lock_);
  for (PinStream* s = pin_streams_; s != nullptr; s = s->next) {
    if (!s->running || !s->is_midi() || s->is_output()) continue;
    for (std::uint32_t i = 0; i < count; ++i) format_midi_input(*s, bytes[i]);
  }
}

}  // namespace usb
