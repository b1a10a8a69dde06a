#include "usb/usb_midi_engine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "usb/urb_channel.h"
#include "usb/usb_midi_endpoint.h"

namespace usb {

namespace {

// A music-format event: a u32 time delta, a u32 byte count, the bytes
// padded to a multiple of 4.
constexpr std::uint32_t music_event_header = 8;
// The bits a MIDI pin's format record carries.
constexpr std::uint32_t midi_pin_bits = 24;

std::uint32_t read_u32_at(const std::uint8_t* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

bool holds_forbidden_status(const std::uint8_t* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (midi_status_byte(bytes[i]) && bytes[i] != midi_end_of_exclusive) return true;
  return false;
}

}  // namespace

// Assembly ------------------------------------------------------------------

sysex_assembler::outcome sysex_assembler::feed(std::uint8_t byte) {
  if (discarding_) {
    if (!midi_status_byte(byte)) return outcome::consumed;
    discarding_ = false;
    // The abandoned message's own end goes nowhere either.
    if (byte == midi_end_of_exclusive) return outcome::consumed;
  }
  if (open_) {
    if (!midi_status_byte(byte)) {
      buffer_[fill_++] = byte;
      // Too long to be one of ours: the rest of it goes nowhere either.
      if (fill_ == sysex_assembly_bytes) {
        open_ = false;
        discarding_ = true;
        fill_ = 0;
      }
      return outcome::consumed;
    }
    open_ = false;
    if (byte == midi_end_of_exclusive) {
      buffer_[fill_++] = byte;
      return outcome::completed;
    }
    fill_ = 0;  // any other status byte abandons it and is taken as itself
  }
  if (byte != midi_system_exclusive) return outcome::passed;
  buffer_[0] = byte;
  fill_ = 1;
  open_ = true;
  return outcome::consumed;
}

// Engine ----------------------------------------------------------------------

UsbMidiEngine::UsbMidiEngine(engine_device_services* services, std::shared_ptr<UsbMidiEndpoint> endpoint,
                             std::uint8_t jack)
    : stream_engine(services), endpoint_(std::move(endpoint)), jack_(jack) {
  format_.kind = format_kind_midi;
  format_.direction = endpoint_->is_input() ? format_direction_input : format_direction_output;
  format_.container_bits = midi_pin_bits;
  format_.valid_bits = midi_pin_bits;
  format_.channels = 1;
  endpoint_->add_engine(this);
}

// A sibling still started keeps the shared worker.
UsbMidiEngine::~UsbMidiEngine() {
  endpoint_->stop_worker(this);
  endpoint_->remove_engine(this);
}

std::uint32_t UsbMidiEngine::filter_kind() const { return is_output() ? filter_kind_midi_out : filter_kind_midi_in; }

void UsbMidiEngine::fill_device_info(common::device_info& info) const { info.kind = common::engine_kind_midi; }

nt_status UsbMidiEngine::start() { return endpoint_->start_worker(this); }

void UsbMidiEngine::stop() { endpoint_->stop_worker(this); }

// The pipe is the endpoint's: reset once no sibling streams on it.
nt_status UsbMidiEngine::reset_pipe() {
  if (endpoint_->worker_running()) return common::status_success;
  urb_channel* io = device().io();
  if (!io) return common::status_no_such_device;
  return endpoint_->reset_pipe(*io);
}

nt_status UsbMidiEngine::pin_process(ks::ks_pin* pin) {
  const nt_status status = stream_engine::pin_process(pin);
  if (is_output()) endpoint_->wake();
  return status;
}

// Output ------------------------------------------------------------------------

PinStream* UsbMidiEngine::first_running_output() {
  for (PinStream* stream = first_pin_stream(); stream != nullptr; stream = stream->next)
    if (stream->running && stream->is_midi() && stream->is_output()) return stream;
  return nullptr;
}

std::uint32_t UsbMidiEngine::fill_from_pins(std::uint8_t* out, std::uint32_t room, bool ring_open) {
  platform::kernel::spin_lock_guard guard(engine_lock());
  if (sent_frame_ != nullptr) return 0;  // the last frame has not gone out yet
  PinStream* stream = first_running_output();
  ring_slot* slot = stream ? stream->ring.consumer_slot() : nullptr;
  if (slot == nullptr) return 0;
  // The slot's consumed count walks the frame: every event in order, each
  // bounded by the bytes the frame holds.
  std::uint32_t written = 0;
  const std::uint8_t* frame = slot->buffer;
  for (std::uint32_t at = 0; at + music_event_header <= slot->length;) {
    const std::uint32_t begin = at + music_event_header;
    const std::uint32_t count = std::min(read_u32_at(frame + at + 4), slot->length - begin);
    const std::uint32_t end = begin + count;
    at = begin + std::min((count + 3) & ~3u, slot->length - begin);
    if (slot->consumed >= end) continue;
    const std::uint32_t from = std::max(slot->consumed, begin);
    if (ring_open && holds_forbidden_status(frame + from, end - from)) return written;
    const midi_pack_result packed = pin_packer_.pack(cable(), frame + from, end - from, out + written, room - written);
    slot->consumed = from + packed.consumed;
    written += packed.written;
    if (written != 0) carried_frame_ = stream;
    if (slot->consumed < end) return written;
  }
  slot->consumed = slot->length;
  if (written != 0) {
    sent_frame_ = stream;
    return written;
  }
  // Nothing of it to send: it is done now.
  stream->ring.release_consumed();
  request_processing(*stream);
  return 0;
}

void UsbMidiEngine::complete_sent() {
  platform::kernel::spin_lock_guard guard(engine_lock());
  carried_frame_ = nullptr;
  PinStream* sent = std::exchange(sent_frame_, nullptr);
  if (sent == nullptr) return;
  // The pin may have closed meanwhile.
  for (PinStream* stream = first_pin_stream(); stream != nullptr; stream = stream->next) {
    if (stream != sent) continue;
    ring_slot* slot = stream->ring.consumer_slot();
    if (slot != nullptr && slot->consumed == slot->length) {
      stream->ring.release_consumed();
      request_processing(*stream);
    }
  }
}

void UsbMidiEngine::fail_sent(nt_status status) {
  platform::kernel::spin_lock_guard guard(engine_lock());
  sent_frame_ = nullptr;
  PinStream* failed = std::exchange(carried_frame_, nullptr);
  if (failed == nullptr) return;
  // The rest of the frame goes nowhere: the next one starts afresh.
  pin_packer_ = usb_midi_packer{};
  for (PinStream* stream = first_pin_stream(); stream != nullptr; stream = stream->next) {
    if (stream != failed) continue;
    if (stream->ring.consumer_slot() == nullptr) return;
    stream->ring.release_consumed();
    stream->midi_output_status = status;
    request_processing(*stream);
  }
}

// Input ----------------------------------------------------------------------------

void UsbMidiEngine::midi_input(const std::uint8_t* bytes, std::uint32_t count, device_message_sink* sink,
                               bool broadcast) {
  std::uint8_t rest[3];
  std::uint32_t passed = 0;
  for (std::uint32_t i = 0; i < count && i < sizeof rest; ++i) {
    std::uint8_t message[sysex_assembly_bytes];
    std::uint32_t length = 0;
    {
      platform::kernel::spin_lock_guard guard(assembler_lock_);
      switch (assembler_.feed(bytes[i])) {
        case sysex_assembler::outcome::passed: rest[passed++] = bytes[i]; break;
        case sysex_assembler::outcome::consumed: break;
        case sysex_assembler::outcome::completed:
          length = assembler_.length();
          std::memcpy(message, assembler_.message(), length);
          break;
      }
    }
    // Handed on with the assembler's lock let go.
    if (length != 0 && broadcast && sink != nullptr) {
      sink->broadcast(message, length);
      sink->client_sysex_input(message, length);
    }
  }
  if (passed != 0) deliver_midi_input(rest, passed);
}

}  // namespace usb
