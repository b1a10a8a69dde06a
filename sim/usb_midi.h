#pragma once
// USB-MIDI 1.0 event packets: the device side's packer and the reader that
// reassembles what the host sends, one cable at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using midi_packet = std::array<uint8_t, 4>;

// MIDI bytes a packet with this code index number carries; 0 for the
// reserved numbers 0 and 1, which a device ignores (padding).
uint8_t usb_midi_byte_count(uint8_t code_index);

// One complete MIDI message as event packets on a cable. A system-exclusive
// message without its end byte is sent as start/continue packets only.
std::vector<midi_packet> pack_midi_message(uint8_t cable, const std::vector<uint8_t>& message);

struct received_midi {
  uint8_t cable = 0;
  std::vector<uint8_t> bytes;  // a short message or a complete system-exclusive message
};

class usb_midi_reader {
 public:
  explicit usb_midi_reader(size_t sysex_limit = 1024) : limit_(sysex_limit) {}
  // Reads the whole packets of `data`; complete messages are appended to out.
  void feed(const uint8_t* data, size_t length, std::vector<received_midi>& out);
  // System-exclusive messages dropped: too long, or broken by a status byte.
  size_t abandoned() const { return abandoned_; }

 private:
  struct cable_state {
    std::vector<uint8_t> sysex;
    bool open = false;
    bool discarding = false;  // the rest of an over-long message
  };
  void sysex_byte(uint8_t cable, uint8_t b, std::vector<received_midi>& out);

  size_t limit_;
  size_t abandoned_ = 0;
  std::array<cable_state, 16> cables_;
};

}  // namespace sim
