#pragma once
// Conversions between the engines' 32-bit mix samples (left-justified) and
// the wire's little-endian 16-, 24- or 32-bit samples. Render packs in
// place: the wire form ends up at the start of the same buffer. Capture
// expands the compacted wire bytes into a separate buffer; the lowest byte
// of a 24-bit sample and the lower 16 bits of a 16-bit one are 0.
//
// The loops have no branches per sample: the 16-bit and 32-bit ones
// vectorise, the 24-bit ones move two samples per 64-bit word.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace usb {

// Keeps the upper wire_bytes (2, 3 or 4) bytes of each of `samples` 32-bit
// samples, packed from the start of `buffer`; answers the bytes written.
std::size_t pack_for_wire(std::uint8_t* buffer, std::size_t samples, std::uint32_t wire_bytes);

// Expands `samples` wire samples of wire_bytes (2, 3 or 4) bytes from
// `wire` into 32-bit samples at `out`; the two must not overlap.
void expand_from_wire(const std::uint8_t* wire, std::int32_t* out, std::size_t samples, std::uint32_t wire_bytes);

// Copies the received packets of an input transfer, in order and without
// gaps, from `buffer` (packet i at i × max_packet) to `out`; answers the
// bytes copied. A length is the device's word: it is bounded by the
// packet's room and cut to whole frames, so nothing is read past a packet
// and no sample moves to another channel. `out` holds packets × max_packet.
std::size_t compact_packets(const std::uint32_t* lengths, std::size_t packets, const std::uint8_t* buffer,
                            std::uint32_t max_packet, std::uint32_t frame_bytes, std::uint8_t* out);

}  // namespace usb
