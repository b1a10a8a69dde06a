// Wire conversions: which bits of a 32-bit mix sample reach each wire size,
// and the way back.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "usb/wire_conversion.h"

namespace {

// One sample and its expected little-endian wire bytes at 4, 3 and 2 bytes, each keeping only the
// sample's upper bytes.
struct wire_case {
  std::int32_t sample;
  std::uint8_t w32[4], w24[3], w16[2];
};

// Little-endian wire bytes of each sample, written out by hand.
constexpr wire_case cases[] = {
    {0, {0, 0, 0, 0}, {0, 0, 0}, {0, 0}},
    {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0x7F}, {0xFF, 0x7F}},
    {static_cast<std::int32_t>(0x80000000), {0, 0, 0, 0x80}, {0, 0, 0x80}, {0, 0x80}},
    {-1, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
    {0x12345678, {0x78, 0x56, 0x34, 0x12}, {0x56, 0x34, 0x12}, {0x34, 0x12}},
    {static_cast<std::int32_t>(0xA1B2C3D4), {0xD4, 0xC3, 0xB2, 0xA1}, {0xC3, 0xB2, 0xA1}, {0xB2, 0xA1}},
    {0x00000100, {0, 1, 0, 0}, {1, 0, 0}, {0, 0}},
};

// Any size other than 4 or 3 selects the 2-byte form.
const std::uint8_t* wire_of(const wire_case& c, std::uint32_t bytes) {
  return bytes == 4 ? c.w32 : bytes == 3 ? c.w24 : c.w16;
}

// Long enough to cover the vector blocks and the tail behind them.
std::vector<std::int32_t> samples_repeating(std::size_t count) {
  // Cycles through the cases, so that sample i always matches cases[i % size].
  std::vector<std::int32_t> samples;
  for (std::size_t i = 0; i < count; ++i) samples.push_back(cases[i % std::size(cases)].sample);
  return samples;
}

TEST(WireConversion, RenderKeepsTheUpperBytesPackedInPlace) {
  for (std::uint32_t bytes : {4u, 3u, 2u}) {
    // Counts from 1 to 960, so that short, odd and long runs are all packed.
    for (std::size_t count : {1u, 7u, 16u, 37u, 960u}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, " << count << " samples");
      auto samples = samples_repeating(count);
      // The buffer starts as 32-bit samples in memory and is packed in place; the answer is the
      // packed length, count * bytes.
      std::vector<std::uint8_t> buffer(count * 4);
      std::memcpy(buffer.data(), samples.data(), buffer.size());
      ASSERT_EQ(usb::pack_for_wire(buffer.data(), count, bytes), count * bytes);
      for (std::size_t i = 0; i < count; ++i) {
        const wire_case& c = cases[i % std::size(cases)];
        ASSERT_EQ(std::memcmp(buffer.data() + i * bytes, wire_of(c, bytes), bytes), 0) << "sample " << i;
      }
    }
  }
}

TEST(WireConversion, CaptureExpandsWithTheLowBitsZero) {
  for (std::uint32_t bytes : {4u, 3u, 2u}) {
    for (std::size_t count : {1u, 9u, 960u}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, " << count << " samples");
      std::vector<std::uint8_t> wire;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* w = wire_of(cases[i % std::size(cases)], bytes);
        wire.insert(wire.end(), w, w + bytes);
      }
      // Prefilled with a pattern, so a sample that the expansion skipped would not compare equal.
      std::vector<std::int32_t> out(count, 0x5A5A5A5A);
      usb::expand_from_wire(wire.data(), out.data(), count, bytes);
      // The bits a wire size carries: 0x00000100 keeps its 1 at 3 bytes but reads back as 0 at 2
      // bytes.
      const std::uint32_t keep = bytes == 4 ? 0xFFFFFFFFu : bytes == 3 ? 0xFFFFFF00u : 0xFFFF0000u;
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(static_cast<std::uint32_t>(out[i]), static_cast<std::uint32_t>(cases[i % std::size(cases)].sample) & keep)
            << "sample " << i;
    }
  }
}

}  // namespace

namespace {

TEST(WireConversion, PacketLengthsAreBoundedAndCutToWholeFrames) {
  constexpr std::uint32_t max_packet = 12, frame = 6;
  std::vector<std::uint8_t> packets(4 * max_packet);
  for (std::size_t i = 0; i < packets.size(); ++i) packets[i] = static_cast<std::uint8_t>(i);
  // As reported: whole, above the maximum, ending inside a frame, huge.
  const std::uint32_t lengths[] = {12, 50, 7, 0xFFFFFFFF};
  std::vector<std::uint8_t> out(4 * max_packet, 0xEE);
  ASSERT_EQ(usb::compact_packets(lengths, 4, packets.data(), max_packet, frame, out.data()), 12u + 12 + 6 + 12);
  std::vector<std::uint8_t> expected;
  for (auto [packet, bytes] : {std::pair{0, 12}, {1, 12}, {2, 6}, {3, 12}})
    for (int b = 0; b < bytes; ++b) expected.push_back(static_cast<std::uint8_t>(packet * max_packet + b));
  // The rest keeps its fill, so the call wrote nothing past the 42 compacted bytes.
  expected.resize(out.size(), 0xEE);
  EXPECT_EQ(out, expected);
}

}  // namespace
