// The pin's process dispatch: frames of output pins are copied into the
// ring, frames of input pins filled from it. The engine lock is held only
// around the ring; the stream pointer moves outside it. The pin stream
// stays valid for the whole call: it goes when the pin closes, and the
// class layer lets a pin close only between process calls.

#include <algorithm>
#include <cstring>
#include <utility>

#include "usb/stream_engine.h"

namespace usb {

namespace {

// Presentation time of a frame that starts after the pin's bytes so far.
void stamp_frame_time(const PinStream& stream, ks::ks_frame_header& header, std::uint32_t frame_bytes) {
  const std::uint64_t denominator =
      std::uint64_t{stream.format.channels} * stream.format.rate * stream.format.container_bits;
  if (denominator == 0 || denominator > UINT32_MAX) return;
  header.presentation_time.time = static_cast<std::int64_t>(stream.pin_bytes);
  header.presentation_time.numerator = pin_time_numerator;
  header.presentation_time.denominator = static_cast<std::uint32_t>(denominator);
  header.duration = frame_bytes;
  header.options_flags |= ks::stream_header_optionsf_timevalid | ks::stream_header_optionsf_durationvalid;
}

// Stops at the current frame until the engine asks for processing again.
nt_status wait_for_slot(ks::ks_stream_pointer* pointer) {
  ks::ks_stream_pointer_unlock(pointer, false);
  return common::status_pending;
}

}  // namespace

nt_status stream_engine::pin_process(ks::ks_pin* pin) {
  PinStream* stream = nullptr;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    stream = find_pin_stream(pin);
  }
  if (stream == nullptr) return common::status_unsuccessful;
  ks::ks_stream_pointer* pointer = ks::ks_pin_get_leading_edge_stream_pointer(pin);
  if (pointer == nullptr) return common::status_success;
  if (stream->is_midi() && stream->is_output()) return pin_process_midi_output(*stream, pointer);
  if (stream->is_output()) return pin_process_output(*stream, pointer);
  return pin_process_input(*stream, pointer);
}

nt_status stream_engine::pin_process_output(PinStream& stream, ks::ks_stream_pointer* pointer) {
  for (;;) {
    const std::uint32_t bytes = pointer->offset_in.remaining;
    if (bytes != 0) {
      platform::kernel::spin_lock_guard guard(lock_);
      // Null when full, or when the slot cannot grow yet: the frame waits.
      ring_slot* slot = stream.ring.producer_slot(bytes);
      if (slot == nullptr) return wait_for_slot(pointer);
      std::memcpy(slot->buffer, pointer->offset_in.data, bytes);
      slot->length = bytes;
      stream.ring.commit_produced();
      if (!stream.is_midi()) stamp_frame_time(stream, *pointer->stream_header, bytes);
      stream.pin_bytes += bytes;
    }
    if (ks::ks_stream_pointer_advance_offsets(pointer, bytes, 0, false) == common::status_device_not_ready)
      return common::status_success;
  }
}

nt_status stream_engine::pin_process_input(PinStream& stream, ks::ks_stream_pointer* pointer) {
  for (;;) {
    std::uint32_t copied = 0;
    {
      platform::kernel::spin_lock_guard guard(lock_);
      ring_slot* slot = stream.ring.consumer_slot();
      if (slot == nullptr) return wait_for_slot(pointer);
      ks::ks_stream_pointer_offset& out = pointer->offset_out;
      copied = std::min(slot->remaining(), out.remaining);
      std::memcpy(out.data, slot->buffer + slot->consumed, copied);
      if (stream.is_midi()) {
        // One event per frame; a frame too small for it takes what fits.
        stream.ring.release_consumed();
      } else {
        if (out.remaining == out.count) stamp_frame_time(stream, *pointer->stream_header, out.count);
        slot->consumed += copied;
        if (slot->remaining() == 0) stream.ring.release_consumed();
      }
      stream.pin_bytes += copied;
    }
    // A MIDI frame ends after its event; its used size is what was copied.
    if (ks::ks_stream_pointer_advance_offsets(pointer, 0, copied, stream.is_midi()) == common::status_device_not_ready)
      return common::status_success;
  }
}

// A MIDI output frame stays in the ring until the endpoint worker has sent
// it and released its slot; only then is the frame completed and the next
// one copied.
nt_status stream_engine::pin_process_midi_output(PinStream& stream, ks::ks_stream_pointer* pointer) {
  bool sent = false;
  nt_status outcome = common::status_success;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    if (stream.midi_output_waiting) {
      if (!stream.ring.empty()) return wait_for_slot(pointer);
      stream.midi_output_waiting = false;
      outcome = std::exchange(stream.midi_output_status, common::status_success);
      sent = true;
    }
  }
  // A frame whose transfer failed tells its writer.
  if (sent && outcome != common::status_success) ks::ks_stream_pointer_set_status_code(pointer, outcome);
  if (sent && ks::ks_stream_pointer_advance(pointer) == common::status_device_not_ready)
    return common::status_success;

  const std::uint32_t bytes = pointer->offset_in.remaining;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    ring_slot* slot = stream.ring.producer_slot(bytes);
    if (slot != nullptr) {
      std::memcpy(slot->buffer, pointer->offset_in.data, bytes);
      slot->length = bytes;
      stream.ring.commit_produced();
      stream.midi_output_waiting = true;
      stream.pin_bytes += bytes;
    }
  }
  return wait_for_slot(pointer);
}

}  // namespace usb
