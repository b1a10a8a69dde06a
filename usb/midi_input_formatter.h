#pragma once
// Turns the bytes of a MIDI input stream into whole messages for the music
// format of MIDI input pins: channel messages with running status, system
// common and real-time messages, and system-exclusive data in chunks of at
// most 12 bytes. One formatter per pin stream; the caller serialises it.

#include <cstdint>

namespace usb {

inline constexpr std::uint32_t midi_event_max_bytes = 12;

// One message ready for a pin.
struct midi_event {
  std::uint8_t bytes[midi_event_max_bytes] = {};
  std::uint32_t count = 0;
};

class midi_input_formatter {
 public:
  // Takes one byte; true when it completed a message, which is then in `event`.
  bool feed(std::uint8_t byte, midi_event& event);
  void reset() { *this = midi_input_formatter(); }

 private:
  bool emit(midi_event& event);

  std::uint8_t message_[midi_event_max_bytes] = {};
  std::uint32_t stored_ = 0;
  std::uint32_t pending_ = 0;        // data bytes still wanted by the message begun
  std::uint8_t running_status_ = 0;  // 0: none yet
  std::uint32_t running_data_ = 0;   // data bytes of the running status's messages
  bool system_exclusive_ = false;
};

}  // namespace usb
