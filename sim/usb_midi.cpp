/*
 * Converts between whole MIDI messages and four-byte USB-MIDI event packets. pack_midi_message
 * splits one device message into packets. usb_midi_reader::feed walks the host's packets and emits
 * short messages directly. It routes system-exclusive bytes through sysex_byte, which keeps state
 * per cable so messages on different cables can interleave.
 */
#include "sim/usb_midi.h"

#include <algorithm>

namespace sim {

uint8_t usb_midi_byte_count(uint8_t code_index) {
  static constexpr uint8_t counts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  // The cable number in the upper nibble is masked off, so a packet's header byte can be passed as
  // it is.
  return counts[code_index & 0x0F];
}

namespace {

midi_packet make_packet(uint8_t cable, uint8_t code_index, const uint8_t* bytes, size_t n) {
  midi_packet p{static_cast<uint8_t>((cable << 4) | code_index), 0, 0, 0};
  std::copy(bytes, bytes + n, p.begin() + 1);
  return p;
}

uint8_t code_index_of(uint8_t status) {
  if (status >= 0x80 && status < 0xF0) return static_cast<uint8_t>(status >> 4);
  switch (status) {
    case 0xF1:
    case 0xF3: return 0x2;
    case 0xF2: return 0x3;
    case 0xF6:
    case 0xF7: return 0x5;
    default: return 0xF;
  }
}

}  // namespace

std::vector<midi_packet> pack_midi_message(uint8_t cable, const std::vector<uint8_t>& message) {
  std::vector<midi_packet> packets;
  if (message.empty()) return packets;
  cable &= 0x0F;
  if (message[0] == 0xF0) {
    for (size_t i = 0; i < message.size(); i += 3) {
      size_t n = std::min<size_t>(3, message.size() - i);
      bool ends = message[i + n - 1] == 0xF7;
      // Packets before the end carry three bytes, and the one holding F7 gets 0x4 plus its byte
      // count. An eight-byte message therefore goes out with codes 0x4, 0x4, 0x6.
      uint8_t code_index = ends ? static_cast<uint8_t>(0x4 + n) : 0x4;
      packets.push_back(make_packet(cable, code_index, &message[i], n));
    }
    return packets;
  }
  uint8_t code_index = code_index_of(message[0]);
  // Bytes beyond what the code index carries are dropped, and a shorter message leaves zero
  // padding.
  size_t n = std::min<size_t>(usb_midi_byte_count(code_index), message.size());
  packets.push_back(make_packet(cable, code_index, message.data(), n));
  return packets;
}

void usb_midi_reader::feed(const uint8_t* data, size_t length, std::vector<received_midi>& out) {
  // A trailing partial packet is ignored.
  for (size_t at = 0; at + 4 <= length; at += 4) {
    const uint8_t* p = data + at;
    uint8_t cable = p[0] >> 4;
    uint8_t n = usb_midi_byte_count(p[0]);
    if (n == 0) continue;
    cable_state& state = cables_[cable];
    uint8_t first = p[1];
    bool inside = state.open || state.discarding;
    // Data bytes, F7 and real-time bytes continue an open or discarded message. Any other status
    // byte starts a short message.
    if (first == 0xF0 || (inside && (first < 0x80 || first == 0xF7 || first >= 0xF8))) {
      for (uint8_t i = 0; i < n; ++i) sysex_byte(cable, p[1 + i], out);
      continue;
    }
    if (state.open) ++abandoned_;  // a new message breaks the open one
    state.open = false;
    state.discarding = false;
    state.sysex.clear();
    out.push_back({cable, std::vector<uint8_t>(p + 1, p + 1 + n)});
  }
}

void usb_midi_reader::sysex_byte(uint8_t cable, uint8_t b, std::vector<received_midi>& out) {
  cable_state& state = cables_[cable];
  if (b >= 0xF8) {  // real-time bytes may appear anywhere
    out.push_back({cable, {b}});
    return;
  }
  if (b == 0xF0) {
    if (state.open) ++abandoned_;
    state.sysex.assign(1, b);
    state.open = true;
    state.discarding = false;
    return;
  }
  if (state.discarding) {
    if (b >= 0x80) state.discarding = false;
    return;
  }
  if (!state.open) {
    out.push_back({cable, {b}});
    return;
  }
  // With the default limit of 1024, a data byte is refused once 1023 bytes are held. A kept
  // message is therefore at most 1024 bytes with F0 and F7, and the rest up to the next status
  // byte is discarded.
  if (b < 0x80 && state.sysex.size() + 1 >= limit_) {
    ++abandoned_;
    state.open = false;
    state.discarding = true;
    state.sysex.clear();
    return;
  }
  if (b < 0x80 || b == 0xF7) state.sysex.push_back(b);
  if (b < 0x80) return;
  state.open = false;
  // Any status byte ends the message: F7 completes it, and any other status byte abandons it and
  // is passed on alone.
  if (b == 0xF7) {
    out.push_back({cable, std::move(state.sysex)});
  } else {
    ++abandoned_;
    out.push_back({cable, {b}});
  }
  state.sysex.clear();
}

}  // namespace sim
