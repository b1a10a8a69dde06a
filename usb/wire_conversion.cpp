#include "usb/wire_conversion.h"

#include <cstring>

namespace usb {

namespace {

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Each block of 16 samples is read whole into locals before its 12 words
// are written, and writes never pass the bytes read, so in place is safe.
std::size_t pack_24(std::uint8_t* buffer, std::size_t samples) {
  constexpr std::size_t block = 16;
  const std::size_t blocks = samples / block;
  for (std::size_t k = 0; k < blocks; ++k) {
    std::uint32_t in[block];
    std::uint32_t out[block / 4 * 3];
    std::memcpy(in, buffer + k * block * 4, sizeof in);
    for (std::size_t g = 0; g < block / 4; ++g) {
      const std::uint32_t a = in[4 * g] >> 8, b = in[4 * g + 1] >> 8, c = in[4 * g + 2] >> 8, d = in[4 * g + 3] >> 8;
      out[3 * g] = a | b << 24;
      out[3 * g + 1] = b >> 8 | c << 16;
      out[3 * g + 2] = c >> 16 | d << 8;
    }
    std::memcpy(buffer + k * block * 3, out, sizeof out);
  }
  for (std::size_t i = blocks * block; i < samples; ++i) {
    const std::uint32_t s = load32(buffer + i * 4);
    buffer[i * 3] = static_cast<std::uint8_t>(s >> 8);
    buffer[i * 3 + 1] = static_cast<std::uint8_t>(s >> 16);
    buffer[i * 3 + 2] = static_cast<std::uint8_t>(s >> 24);
  }
  return samples * 3;
}

// Blocks of 16 samples are read whole before their halves are written, so
// the block works on locals the compiler can vectorise, and in place is safe.
std::size_t pack_16(std::uint8_t* buffer, std::size_t samples) {
  constexpr std::size_t block = 16;
  const std::size_t blocks = samples / block;
  for (std::size_t k = 0; k < blocks; ++k) {
    std::uint32_t in[block];
    std::uint16_t out[block];
    std::memcpy(in, buffer + k * block * 4, sizeof in);
    for (std::size_t i = 0; i < block; ++i) out[i] = static_cast<std::uint16_t>(in[i] >> 16);
    std::memcpy(buffer + k * block * 2, out, sizeof out);
  }
  for (std::size_t i = blocks * block; i < samples; ++i) {
    const std::uint16_t upper = static_cast<std::uint16_t>(load32(buffer + i * 4) >> 16);
    std::memcpy(buffer + i * 2, &upper, 2);
  }
  return samples * 2;
}

void expand_24(const std::uint8_t* __restrict wire, std::int32_t* __restrict out, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint8_t* p = wire + i * 3;
    const std::uint32_t v = std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 24;
    out[i] = static_cast<std::int32_t>(v);
  }
}

void expand_16(const std::uint8_t* __restrict wire, std::int32_t* __restrict out, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint32_t v = std::uint32_t{wire[i * 2]} << 16 | std::uint32_t{wire[i * 2 + 1]} << 24;
    out[i] = static_cast<std::int32_t>(v);
  }
}

}  // namespace

std::size_t pack_for_wire(std::uint8_t* buffer, std::size_t samples, std::uint32_t wire_bytes) {
  switch (wire_bytes) {
    case 3: return pack_24(buffer, samples);
    case 2: return pack_16(buffer, samples);
    default: return samples * 4;
  }
}

void expand_from_wire(const std::uint8_t* wire, std::int32_t* out, std::size_t samples, std::uint32_t wire_bytes) {
  switch (wire_bytes) {
    case 3: expand_24(wire, out, samples); break;
    case 2: expand_16(wire, out, samples); break;
    default: std::memcpy(out, wire, samples * 4); break;
  }
}

std::size_t compact_packets(const std::uint32_t* lengths, std::size_t packets, const std::uint8_t* buffer,
                            std::uint32_t max_packet, std::uint32_t frame_bytes, std::uint8_t* out) {
  if (frame_bytes == 0) return 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < packets; ++i) {
    std::uint32_t length = lengths[i] < max_packet ? lengths[i] : max_packet;
    length -= length % frame_bytes;
    std::memcpy(out + bytes, buffer + i * max_packet, length);
    bytes += length;
  }
  return bytes;
}

}  // namespace usb
