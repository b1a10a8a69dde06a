/*
 * Turns a MIDI byte stream into USB-MIDI event packets and tells how many MIDI bytes an incoming
 * packet carries. pack takes one packet per step through next_packet, which picks packet_inside or
 * packet_outside by the packer's inside_ flag. Those two set the CIN and flip the flag as a
 * system-exclusive message opens and ends, so a message may be split over calls. end_open_message
 * closes a message left open with a lone 0xF7. Bytes that do not form a whole message go out one
 * to a packet with CIN 0xF.
 */
#include "usb/usb_midi_packets.h"

#include <cstring>

namespace usb {

namespace {

constexpr std::uint8_t cin_single_byte = 0xF;
constexpr std::uint8_t cin_two_byte_common = 0x2;
constexpr std::uint8_t cin_three_byte_common = 0x3;
constexpr std::uint8_t cin_exclusive_continues = 0x4;
constexpr std::uint8_t cin_ends_with_one = 0x5;
constexpr std::uint8_t cin_ends_with_two = 0x6;
constexpr std::uint8_t cin_ends_with_three = 0x7;

bool data_byte(std::uint8_t byte) { return byte < 0x80; }

// Whether the n bytes after the first are all there and all data bytes.
bool data_follows(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t n) {
  // There must be 1 + n bytes at hand; with n = 2 and count 2 this fails, so a cut-off message is
  // never packed as if it were whole.
  if (count < 1 + n) return false;
  for (std::uint32_t i = 1; i <= n; ++i)
    if (!data_byte(bytes[i])) return false;
  return true;
}

}  // namespace

std::uint32_t usb_midi_input_bytes(std::uint8_t code_index) {
  // Only the low nibble indexes the table, so a whole header byte may be passed and its cable bits
  // are ignored.
  static constexpr std::uint8_t counts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  return counts[code_index & 0x0F];
}

bool system_exclusive_open_after(bool open, const std::uint8_t* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (midi_status_byte(bytes[i])) open = bytes[i] == midi_system_exclusive;
  return open;
}

midi_pack_result usb_midi_packer::pack(std::uint8_t cable, const std::uint8_t* bytes, std::uint32_t count,
                                       std::uint8_t* out, std::uint32_t room) {
  midi_pack_result result;
  // written grows by four only while room - written is at least four, so the subtraction never
  // wraps; with room under four nothing is packed, and bytes left over show as consumed < count.
  while (result.consumed < count && room - result.written >= usb_midi_packet_bytes) {
    std::uint8_t code_index = cin_single_byte;
    const std::uint32_t taken = next_packet(bytes + result.consumed, count - result.consumed, code_index);
    std::uint8_t* packet = out + result.written;
    // The unused MIDI slots are zeroed, so a one-byte packet reads header, byte, 0, 0.
    std::memset(packet, 0, usb_midi_packet_bytes);
    // The cable keeps only four bits; cable 0 with CIN 9 gives 0x09.
    packet[0] = static_cast<std::uint8_t>((cable & 0x0F) << 4 | code_index);
    std::memcpy(packet + 1, bytes + result.consumed, taken);
    result.consumed += taken;
    result.written += usb_midi_packet_bytes;
  }
  return result;
}

std::uint32_t usb_midi_packer::end_open_message(std::uint8_t cable, std::uint8_t* out, std::uint32_t room) {
  // Writes nothing with no open message, or with under four bytes of room; in the second case
  // inside_ stays set, so a later call can still close the message.
  if (!inside_ || room < usb_midi_packet_bytes) return 0;
  inside_ = false;
  const std::uint8_t packet[usb_midi_packet_bytes] = {static_cast<std::uint8_t>((cable & 0x0F) << 4 | cin_ends_with_one),
                                                      midi_end_of_exclusive, 0, 0};
  std::memcpy(out, packet, sizeof packet);
  return usb_midi_packet_bytes;
}

std::uint32_t usb_midi_packer::next_packet(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t& code_index) {
  return inside_ ? packet_inside(bytes, count, code_index) : packet_outside(bytes, count, code_index);
}

std::uint32_t usb_midi_packer::packet_inside(const std::uint8_t* b, std::uint32_t count, std::uint8_t& code_index) {
  if (b[0] == midi_end_of_exclusive) {
    inside_ = false;
    code_index = cin_ends_with_one;
    return 1;
  }
  if (data_byte(b[0])) {
    // The end cases are tried before the continue case, so a message that ends within three bytes
    // takes the matching end CIN: 12 F7 goes as CIN 6, two bytes.
    if (count >= 2 && b[1] == midi_end_of_exclusive) {
      inside_ = false;
      code_index = cin_ends_with_two;
      return 2;
    }
    if (count >= 3 && data_byte(b[1]) && b[2] == midi_end_of_exclusive) {
      inside_ = false;
      code_index = cin_ends_with_three;
      return 3;
    }
    // Three data bytes with no end among them continue the message as CIN 4.
    if (data_follows(b, count, 2)) {
      code_index = cin_exclusive_continues;
      return 3;
    }
  }
  // One byte alone; a status byte in it or in the next two ends the message,
  // while the data bytes of an unfinished send keep it open.
  code_index = cin_single_byte;
  // With 12 90 3C at hand, the 0x90 clears inside_, the 0x12 goes alone, and the 0x90 is packed
  // outside next step. With one byte left, a data byte keeps the message open.
  for (std::uint32_t i = 0; i < 3 && i < count; ++i)
    if (midi_status_byte(b[i])) inside_ = false;
  return 1;
}

std::uint32_t usb_midi_packer::packet_outside(const std::uint8_t* b, std::uint32_t count, std::uint8_t& code_index) {
  const std::uint8_t status = b[0];
  code_index = cin_single_byte;
  // Channel messages: 0xC0 and 0xD0 take one data byte, the others two, and the CIN is the
  // status's high nibble, so 93 3C 64 goes as CIN 9, three bytes. Without its data bytes the
  // status goes alone as CIN 0xF.
  if (status >= 0x80 && status < 0xF0) {
    const std::uint32_t data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (!data_follows(b, count, data)) return 1;
    code_index = static_cast<std::uint8_t>(status >> 4);
    return 1 + data;
  }
  switch (status) {
    case midi_system_exclusive:
      // A message that ends within the packet goes out as one that ends.
      if (count >= 2 && b[1] == midi_end_of_exclusive) {
        code_index = cin_ends_with_two;
        return 2;
      }
      if (count >= 3 && data_byte(b[1]) && b[2] == midi_end_of_exclusive) {
        code_index = cin_ends_with_three;
        return 3;
      }
      // inside_ is set even when too few bytes follow, so a trailing F0 goes alone now and its
      // data continues the message on the next call.
      inside_ = true;
      if (!data_follows(b, count, 2)) return 1;
      code_index = cin_exclusive_continues;
      return 3;
    // F1 and F3 take one data byte (CIN 2), F2 two (CIN 3).
    case 0xF1:
    case 0xF3:
      if (!data_follows(b, count, 1)) return 1;
      code_index = cin_two_byte_common;
      return 2;
    case 0xF2:
      if (!data_follows(b, count, 2)) return 1;
      code_index = cin_three_byte_common;
      return 3;
    // Tune request and the real-time bytes are single-byte messages, CIN 5.
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF: code_index = cin_ends_with_one; return 1;
    // A stray 0xF7 outside any message also goes as CIN 5.
    case midi_end_of_exclusive: code_index = cin_ends_with_one; return 1;
    // Data bytes outside a message and the status bytes not listed go alone as CIN 0xF.
    default: return 1;
  }
}

}  // namespace usb
