/*
 * Assembles MIDI input bytes into messages one byte at a time. feed tracks the message begun, its
 * missing data bytes and the running status, and emit copies what is stored into the caller's
 * event and clears the store.
 */
#include "usb/midi_input_formatter.h"

#include <algorithm>

namespace usb {

namespace {

constexpr std::uint8_t system_exclusive_start = 0xF0;
constexpr std::uint8_t system_exclusive_end = 0xF7;

// Data bytes that follow a status byte.
std::uint32_t data_bytes_of(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    // Among system messages only 0xF1 and 0xF3 take one data byte and 0xF2 takes two; the others,
    // real-time included, take none.
    case 0xF0: return status == 0xF1 || status == 0xF3 ? 1 : status == 0xF2 ? 2 : 0;
    default: return 2;
  }
}

}  // namespace

bool midi_input_formatter::emit(midi_event& event) {
  event.count = stored_;
  std::copy(message_, message_ + stored_, event.bytes);
  std::fill(event.bytes + stored_, event.bytes + midi_event_max_bytes, 0);
  stored_ = 0;
  return event.count != 0;
}

bool midi_input_formatter::feed(std::uint8_t byte, midi_event& event) {
  if (system_exclusive_) {
    message_[stored_++] = byte;
    if (byte == system_exclusive_end) system_exclusive_ = false;
    // A chunk also ends at 12 stored bytes, so a long system-exclusive message comes out as
    // several events.
    if (byte == system_exclusive_end || stored_ == midi_event_max_bytes) return emit(event);
    return false;
  }

  if (byte & 0x80) {
    stored_ = 0;
    message_[stored_++] = byte;
    if (byte == system_exclusive_start) {
      system_exclusive_ = true;
      pending_ = 0;
      return false;
    }
    pending_ = data_bytes_of(byte);
    // Only channel messages set the running status; system messages leave it unchanged.
    if (byte < 0xF0) {
      running_status_ = byte;
      running_data_ = pending_;
    }
    if (pending_ == 0) return emit(event);
    return false;
  }

  if (pending_ == 0) {
    // A data byte with no message begun continues the running status; with
    // none yet there is nothing it could belong to.
    if (running_status_ == 0) return false;
    stored_ = 0;
    message_[stored_++] = running_status_;
    pending_ = running_data_;
  }
  message_[stored_++] = byte;
  if (--pending_ == 0) return emit(event);
  return false;
}

}  // namespace usb
