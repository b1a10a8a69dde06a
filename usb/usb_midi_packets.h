#pragma once
// USB-MIDI 1.0 event packets: four bytes, the cable number in the high
// nibble of the first byte and the code index number (CIN) in its low
// nibble, then up to three MIDI bytes padded with zeros.
//
// The packer turns a byte stream into packets and keeps whether it is
// inside a system-exclusive message, so a message may arrive split across
// several calls. Not locked itself: its owner (the output ring, an
// engine's pin side) serialises it.

#include <cstdint>

namespace usb {

inline constexpr std::uint32_t usb_midi_packet_bytes = 4;
inline constexpr std::uint8_t midi_system_exclusive = 0xF0;
inline constexpr std::uint8_t midi_end_of_exclusive = 0xF7;

// MIDI bytes an input packet of this CIN carries. The reserved numbers 0
// and 1 carry none: devices pad bulk transfers with all-zero packets.
std::uint32_t usb_midi_input_bytes(std::uint8_t code_index);

inline bool midi_status_byte(std::uint8_t byte) { return byte >= 0x80; }

struct midi_pack_result {
  std::uint32_t consumed = 0;  // MIDI bytes taken
  std::uint32_t written = 0;   // packet bytes written
};

class usb_midi_packer {
 public:
  // One packet per step while bytes remain and at least four bytes of room
  // are left; the packets go out on `cable`.
  midi_pack_result pack(std::uint8_t cable, const std::uint8_t* bytes, std::uint32_t count, std::uint8_t* out,
                        std::uint32_t room);
  // Inside a system-exclusive message that has not ended yet.
  bool inside_system_exclusive() const { return inside_; }
  // Ends an open message with a lone 0xF7 (CIN 5); answers the bytes written.
  std::uint32_t end_open_message(std::uint8_t cable, std::uint8_t* out, std::uint32_t room);

 private:
  // The next packet from the bytes at hand; answers the MIDI bytes it took.
  std::uint32_t next_packet(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t& code_index);
  std::uint32_t packet_inside(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t& code_index);
  std::uint32_t packet_outside(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t& code_index);

  bool inside_ = false;
};

// The system-exclusive state after `count` more bytes, as the packer will
// see it once it has packed them: 0xF0 opens a message, any other status
// byte ends it.
bool system_exclusive_open_after(bool open, const std::uint8_t* bytes, std::uint32_t count);

}  // namespace usb
