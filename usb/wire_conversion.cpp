#include "usb/wire_conversion.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define YELT_WIRE_SSSE3 1
#endif

namespace usb {

namespace {

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Two samples at a time in one 64-bit word: their upper three bytes become
// six bytes, stored as eight whose last two the next pair overwrites. Pair
// i writes below byte 6i + 8, never past the samples still to be read at
// 8i + 8, so packing in place is safe; the last pair's two spare bytes fall
// inside the buffer, behind the packed data.
std::size_t pack_24_words(std::uint8_t* buffer, std::size_t samples) {
  const std::size_t pairs = samples / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint64_t x = load64(buffer + i * 8);
    store64(buffer + i * 6, (x >> 8 & 0xFFFFFFu) | (x >> 16 & 0xFFFFFF000000u));
  }
  if (samples % 2) {
    const std::uint32_t s = load32(buffer + pairs * 8);
    buffer[pairs * 6] = static_cast<std::uint8_t>(s >> 8);
    buffer[pairs * 6 + 1] = static_cast<std::uint8_t>(s >> 16);
    buffer[pairs * 6 + 2] = static_cast<std::uint8_t>(s >> 24);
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

// Two samples at a time from one 64-bit load; the last pair is read byte
// by byte, so nothing past the wire bytes is read.
void expand_24_words(const std::uint8_t* __restrict wire, std::int32_t* __restrict out, std::size_t samples) {
  const std::size_t pairs = samples / 2;
  const std::size_t wide = pairs > 0 ? pairs - 1 : 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < wide; ++i) {
    const std::uint64_t x = load64(wire + i * 6);
    store64(bytes + i * 8, (x << 8 & 0xFFFFFF00u) | (x << 16 & 0xFFFFFF0000000000u));
  }
  for (std::size_t i = wide * 2; i < samples; ++i) {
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

#if YELT_WIRE_SSSE3
// The same with byte shuffles where the processor has them: 16 samples are
// loaded before their 48 bytes are stored, so in place stays safe.
__attribute__((target("ssse3"))) std::size_t pack_24_shuffled(std::uint8_t* buffer, std::size_t samples) {
  const __m128i upper3 = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
  const std::size_t blocks = samples / 16;
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::uint8_t* in = buffer + k * 64;
    const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), upper3);
    const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), upper3);
    const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), upper3);
    const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), upper3);
    std::uint8_t* out = buffer + k * 48;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
  }
  // The rest moves down behind the packed blocks, which the portable form
  // does in place as well.
  const std::size_t done = blocks * 16;
  std::memmove(buffer + done * 3, buffer + done * 4, (samples - done) * 4);
  pack_24_words(buffer + done * 3, samples - done);
  return samples * 3;
}

// Four samples from each 12 bytes; a load takes 16, so the last group that
// would read past the wire bytes is left to the portable form.
__attribute__((target("ssse3"))) void expand_24_shuffled(const std::uint8_t* __restrict wire,
                                                         std::int32_t* __restrict out, std::size_t samples) {
  const __m128i widen = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  std::size_t group = 0;
  for (; (group + 1) * 4 <= samples && group * 12 + 16 <= samples * 3; ++group) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wire + group * 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + group * 4), _mm_shuffle_epi8(bytes, widen));
  }
  expand_24_words(wire + group * 12, out + group * 4, samples - group * 4);
}

bool has_shuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

std::size_t pack_24(std::uint8_t* buffer, std::size_t samples) {
  return has_shuffles() ? pack_24_shuffled(buffer, samples) : pack_24_words(buffer, samples);
}

void expand_24(const std::uint8_t* __restrict wire, std::int32_t* __restrict out, std::size_t samples) {
  has_shuffles() ? expand_24_shuffled(wire, out, samples) : expand_24_words(wire, out, samples);
}
#else
std::size_t pack_24(std::uint8_t* buffer, std::size_t samples) { return pack_24_words(buffer, samples); }
void expand_24(const std::uint8_t* __restrict wire, std::int32_t* __restrict out, std::size_t samples) {
  expand_24_words(wire, out, samples);
}
#endif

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
