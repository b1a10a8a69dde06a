// The packet-size pattern: exact frame counts at every rate, the pattern of
// 44100 Hz, and packets that fit the endpoints the interfaces announce.

#include <gtest/gtest.h>

#include <numeric>

#include "common/sample_rates.h"
#include "sim/interface_descriptors.h"
#include "usb/packet_size_pattern.h"

namespace {

using usb::packet_size_pattern;

TEST(PacketSizePattern, At48000EveryPacketCarries48Frames) {
  packet_size_pattern pattern;
  pattern.build(48000, 6);
  // 48000 Hz gives 48 frames a millisecond, so every entry is 48 × 6 = 288 bytes.
  for (std::uint32_t i = 0; i < packet_size_pattern::entries; ++i) EXPECT_EQ(pattern.entry(i), 48u * 6) << i;
}

TEST(PacketSizePattern, At44100EveryTenthPacketCarries45Frames) {
  packet_size_pattern pattern;
  pattern.build(44100, 6);  // 24-bit stereo
  for (std::uint32_t i = 0; i < packet_size_pattern::entries; ++i)
    EXPECT_EQ(pattern.entry(i), i % 10 == 0 ? 270u : 264u) << i;
}

TEST(PacketSizePattern, EightyPacketsCarryExactlyTheirShareAtEveryRate) {
  for (const auto& record : common::SampleRateTable) {
    SCOPED_TRACE(record.rate);
    packet_size_pattern pattern;
    pattern.build(record.rate, 8);
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < packet_size_pattern::entries; ++i) {
      bytes += pattern.entry(i);
      EXPECT_EQ(pattern.entry(i) % 8, 0u) << "whole frames only";
    }
    // The 80 entries cover 80 ms. At 44100 Hz that is 3528 frames, or 28224 bytes at 8 bytes a
    // frame, with no rounding left over.
    EXPECT_EQ(bytes, std::uint64_t{80} * record.rate / 1000 * 8);
    // Every millisecond is within one frame of the rate.
    EXPECT_LE(pattern.largest(), (record.rate + 999) / 1000 * 8);
  }
}

TEST(PacketSizePattern, NoPacketExceedsTheEndpointsMaximumPacketSize) {
  for (const auto& record : common::SampleRateTable) {
    for (std::uint8_t subframe : {2, 3, 4}) {
      sim::stream_options stream;
      stream.rates = {record.rate};
      stream.channels = 2;
      const std::uint16_t max_packet = sim::max_packet_size(stream, subframe);
      if (max_packet == 1023) continue;  // full speed caps the rates an endpoint can carry
      packet_size_pattern pattern;
      // A stereo frame is 2 × subframe bytes, matching the two channels the stream options
      // announce.
      pattern.build(record.rate, 2u * subframe);
      EXPECT_LE(pattern.largest(), max_packet) << record.rate << " Hz, " << int{subframe} << " bytes";
    }
  }
}

TEST(PacketSizePattern, ReadingWrapsAfterEightyAndARebuildStartsAgain) {
  packet_size_pattern pattern;
  pattern.build(44100, 4);
  std::uint64_t bytes = 0;
  for (int i = 0; i < 160; ++i) bytes += pattern.next();
  // 160 reads are two full passes over the 80 entries: 2 × 3528 frames of 4 bytes each, and the
  // index lands back on 0.
  EXPECT_EQ(bytes, 2u * 3528u * 4);
  EXPECT_EQ(pattern.read_index(), 0u);
  pattern.next();
  pattern.next();
  pattern.build(48000, 4);
  EXPECT_EQ(pattern.read_index(), 0u);
  // The rebuild resets the read index even mid-pass, and the first 48000 Hz entry is 48 frames of
  // 4 bytes, 192.
  EXPECT_EQ(pattern.next(), 192u);
}

}  // namespace
