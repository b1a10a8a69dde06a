#pragma once
// The engine's record of one open pin: the pin's format, its ring of frame
// copies, whether it runs, its byte counters and, for MIDI input pins, the
// formatter's state. Made from the pool when the pin reaches the acquire
// state and freed when it closes; the engine owns it and links it in its
// pin-stream list.
//
// Locks: the engine's spin lock guards the ring, the counters and the
// running flag; the link fields belong to the engine's list (same lock).

#include <cstdint>

#include "common/status.h"
#include "platform/ks/ks.h"
#include "usb/format_record.h"
#include "usb/midi_input_formatter.h"
#include "usb/pin_ring.h"

namespace usb {

struct PinStream {
  PinStream(ks::ks_pin* kernel_pin, void* context, const format_record& pin_format, std::uint32_t owner_session)
      : pin(kernel_pin), pin_context(context), format(pin_format), session_id(owner_session) {}

  ks::ks_pin* pin;
  void* pin_context;
  format_record format;
  std::uint32_t session_id;  // the session whose filter the pin was opened on
  pin_ring ring;

  bool running = false;
  std::int64_t start_time = 0;           // clock time when the pin started (100 ns)
  std::uint64_t pin_bytes = 0;           // bytes the pin's process moved since it started
  std::uint64_t engine_bytes = 0;        // bytes the mixer or capture path moved since it started
  std::uint32_t mix_channel = 0;         // channel of the next sample the mixer takes
  bool midi_output_waiting = false;      // a MIDI output frame sits in the ring until it is sent
  common::nt_status midi_output_status = common::status_success;  // what that frame completes with
  midi_input_formatter midi_input;

  PinStream* next = nullptr;  // engine's list

  bool is_midi() const { return format.kind == format_kind_midi; }
  bool is_output() const { return format.direction == format_direction_output; }
  std::uint32_t sample_bytes() const { return format.container_bits / 8; }
};

}  // namespace usb
