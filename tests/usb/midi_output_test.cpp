// MIDI bytes to USB-MIDI packets: the packing table bit for bit, and the
// system-exclusive output ring with its room, its guard against breaking
// into an open message and the time-out that ends a forgotten one.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/usb_midi.h"
#include "tests/support/clock_fixture.h"
#include "usb/sysex_output_ring.h"
#include "usb/usb_midi_packets.h"

namespace usb_test {
namespace {

using bytes = std::vector<std::uint8_t>;

// Packs each send in turn with one packer, room for everything.
bytes pack_sends(const std::vector<bytes>& sends, std::uint8_t cable = 0) {
  usb::usb_midi_packer packer;
  bytes packets;
  for (const bytes& send : sends) {
    bytes out(send.size() * 4 + 4);
    const usb::midi_pack_result result =
        packer.pack(cable, send.data(), static_cast<std::uint32_t>(send.size()), out.data(),
                    static_cast<std::uint32_t>(out.size()));
    EXPECT_EQ(result.consumed, send.size());
    packets.insert(packets.end(), out.begin(), out.begin() + result.written);
  }
  return packets;
}

TEST(UsbMidiPacker, PackingTable) {
  struct packing_case {
    std::string what;
    std::vector<bytes> sends;
    bytes packets;
  };
  const packing_case cases[] = {
      {"identity request", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7}},
      {"empty message", {{0xF0, 0xF7}}, {0x06, 0xF0, 0xF7, 0x00}},
      {"one data byte", {{0xF0, 0x11, 0xF7}}, {0x07, 0xF0, 0x11, 0xF7}},
      {"ends after two", {{0xF0, 0x01, 0x02, 0x03, 0xF7}}, {0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0x00}},
      {"ends alone", {{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}},
       {0x04, 0xF0, 0x01, 0x02, 0x04, 0x03, 0x04, 0x05, 0x05, 0xF7, 0x00, 0x00}},
      {"note-on", {{0x90, 0x3C, 0x40}}, {0x09, 0x90, 0x3C, 0x40}},
      {"program change and channel pressure", {{0xC1, 0x05, 0xD2, 0x10}}, {0x0C, 0xC1, 0x05, 0x00, 0x0D, 0xD2, 0x10, 0x00}},
      {"pitch bend", {{0xE0, 0x00, 0x40}}, {0x0E, 0xE0, 0x00, 0x40}},
      {"system common", {{0xF1, 0x22, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6}},
       {0x02, 0xF1, 0x22, 0x00, 0x03, 0xF2, 0x01, 0x02, 0x02, 0xF3, 0x05, 0x00, 0x05, 0xF6, 0x00, 0x00}},
      {"real time", {{0xF8, 0xFA, 0xFE}}, {0x05, 0xF8, 0x00, 0x00, 0x05, 0xFA, 0x00, 0x00, 0x05, 0xFE, 0x00, 0x00}},
      {"split across two sends",
       {{0xF0, 0x01, 0x02, 0x03, 0x04}, {0x05, 0xF7}},
       {0x04, 0xF0, 0x01, 0x02, 0x0F, 0x03, 0x00, 0x00, 0x0F, 0x04, 0x00, 0x00, 0x06, 0x05, 0xF7, 0x00}},
      {"a message not all there", {{0x90, 0x3C}}, {0x0F, 0x90, 0x00, 0x00, 0x0F, 0x3C, 0x00, 0x00}},
      {"undefined and stray bytes", {{0xF4, 0x10}}, {0x0F, 0xF4, 0x00, 0x00, 0x0F, 0x10, 0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_sends(c.sends), c.packets) << c.what;
  EXPECT_EQ(pack_sends({{0x90, 0x3C, 0x40}}, 1), (bytes{0x19, 0x90, 0x3C, 0x40}));
}

TEST(UsbMidiPacker, StopsWhenRoomRunsOutAndGoesOnLater) {
  usb::usb_midi_packer packer;
  const bytes identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  std::uint8_t out[7] = {};
  usb::midi_pack_result result = packer.pack(0, identity.data(), 6, out, sizeof out);
  EXPECT_EQ(result.consumed, 3u);
  EXPECT_EQ(result.written, 4u);
  EXPECT_TRUE(packer.inside_system_exclusive());
  result = packer.pack(0, identity.data() + 3, 3, out, 4);
  EXPECT_EQ(result.written, 4u);
  EXPECT_EQ(bytes(out, out + 4), (bytes{0x07, 0x06, 0x01, 0xF7}));
  EXPECT_FALSE(packer.inside_system_exclusive());
}

TEST(UsbMidiPacker, InputByteCountsIgnoreReservedCodes) {
  const std::uint32_t expected[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  for (std::uint8_t cin = 0; cin < 16; ++cin) EXPECT_EQ(usb::usb_midi_input_bytes(cin), expected[cin]) << int(cin);
}

class SysexRing : public ::testing::Test {
 protected:
  bytes drain(std::uint32_t room = 64) {
    bytes packets;
    for (;;) {
      bytes out(room);
      const std::uint32_t written = ring.pack(out.data(), room);
      ring.sent();
      if (written == 0) return packets;
      packets.insert(packets.end(), out.begin(), out.begin() + written);
    }
  }
  common::nt_status queue(const bytes& b) { return ring.queue(b.data(), static_cast<std::uint32_t>(b.size())); }

  yelt::test::ScopedVirtualClock clock;
  usb::sysex_output_ring ring;
};

TEST_F(SysexRing, HoldsOneByteLessThanItsSize) {
  const bytes notes(1023, 0x40);
  EXPECT_EQ(queue(notes), common::status_invalid_parameter);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(queue(bytes(1022, 0x40)), common::status_success);
  EXPECT_EQ(queue({0x40}), common::status_invalid_parameter);
  drain();
  // The indexes wrap: full again from the middle.
  EXPECT_EQ(queue(bytes(1022, 0x41)), common::status_success);
  EXPECT_EQ(drain(4096).size(), 1022u * 4);
}

TEST_F(SysexRing, AnOpenMessageRefusesStatusBytesUntilItEnds) {
  EXPECT_EQ(queue({0xF0, 0x43, 0x10}), common::status_success);
  // Still queued, not yet packed: the open message counts all the same.
  EXPECT_EQ(queue({0x90, 0x3C, 0x40}), common::status_invalid_parameter);
  EXPECT_EQ(queue({0x4C, 0xF8}), common::status_invalid_parameter);
  EXPECT_EQ(queue({0x4C, 0x00, 0x00, 0xF7}), common::status_success);
  EXPECT_EQ(queue({0x90, 0x3C, 0x40}), common::status_success);
  EXPECT_EQ(drain(), (bytes{0x04, 0xF0, 0x43, 0x10, 0x04, 0x4C, 0x00, 0x00, 0x05, 0xF7, 0x00, 0x00,
                            0x09, 0x90, 0x3C, 0x40}));
  // "F0 xx F7" leaves nothing open behind it.
  EXPECT_EQ(queue({0xF0, 0x11, 0xF7}), common::status_success);
  EXPECT_FALSE(ring.message_open());
  EXPECT_EQ(queue({0xC0, 0x01}), common::status_success);
}

TEST_F(SysexRing, AMessageLeftOpenIsEndedAfterASecond) {
  ASSERT_EQ(queue({0xF0, 0x43, 0x10, 0x4C}), common::status_success);
  EXPECT_EQ(drain(), (bytes{0x04, 0xF0, 0x43, 0x10, 0x0F, 0x4C, 0x00, 0x00}));
  clock.advance_ms(500);
  EXPECT_EQ(queue({0x01}), common::status_success);  // more of it: the second starts again
  drain();
  clock.advance_ms(999);
  EXPECT_EQ(drain(), bytes{});
  EXPECT_EQ(queue({0x90, 0x3C, 0x40}), common::status_invalid_parameter);
  clock.advance_ms(1);
  EXPECT_EQ(drain(), (bytes{0x05, 0xF7, 0x00, 0x00}));
  EXPECT_FALSE(ring.message_open());
  EXPECT_EQ(queue({0x90, 0x3C, 0x40}), common::status_success);
  EXPECT_EQ(drain(), (bytes{0x09, 0x90, 0x3C, 0x40}));
}

// A transfer that failed gives its bytes back: they are packed again as
// they were, an open message's time-out end included.
TEST_F(SysexRing, TheBytesOfAFailedTransferArePackedAgain) {
  ASSERT_EQ(queue({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), common::status_success);
  bytes out(4);
  ASSERT_EQ(ring.pack(out.data(), 4), 4u);
  ring.unsent();
  EXPECT_FALSE(ring.empty());
  EXPECT_EQ(drain(), (bytes{0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7}));
  EXPECT_TRUE(ring.empty());

  ASSERT_EQ(queue({0xF0, 0x43, 0x10}), common::status_success);
  drain();
  clock.advance_ms(1000);
  ASSERT_EQ(ring.pack(out.data(), 4), 4u);
  ring.unsent();
  EXPECT_EQ(drain(), (bytes{0x05, 0xF7, 0x00, 0x00}));
  EXPECT_FALSE(ring.message_open());
}

// Messages sent in pieces of any size and packed into transfers of any
// size arrive in order at a USB-MIDI reader, no system-exclusive message
// broken.
TEST_F(SysexRing, AnySplitArrivesWhole) {
  std::mt19937 random(20);
  bytes stream;
  for (int i = 0; i < 300; ++i) {
    bytes m;
    switch (random() % 3) {
      case 0: m = {0x90, static_cast<std::uint8_t>(random() % 128), 0x40}; break;
      case 1: m = {0xC3, static_cast<std::uint8_t>(random() % 128)}; break;
      default:
        m = {0xF0};
        for (std::uint32_t n = random() % 40; n > 0; --n) m.push_back(static_cast<std::uint8_t>(random() % 128));
        m.push_back(0xF7);
    }
    stream.insert(stream.end(), m.begin(), m.end());
  }
  sim::usb_midi_reader reader;
  std::vector<sim::received_midi> received;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t piece = std::min<std::size_t>(1 + random() % 12, stream.size() - at);
    ASSERT_EQ(ring.queue(stream.data() + at, static_cast<std::uint32_t>(piece)), common::status_success);
    at += piece;
    bytes out(4 * (1 + random() % 16));
    const std::uint32_t written = ring.pack(out.data(), static_cast<std::uint32_t>(out.size()));
    ring.sent();
    reader.feed(out.data(), written, received);
  }
  const bytes rest = drain();
  reader.feed(rest.data(), rest.size(), received);
  // A message not all queued yet goes out byte by byte, which the reader
  // takes as bytes of their own: the stream is what must arrive.
  bytes arrived;
  for (const auto& r : received) arrived.insert(arrived.end(), r.bytes.begin(), r.bytes.end());
  EXPECT_EQ(arrived, stream);
  EXPECT_EQ(reader.abandoned(), 0u);
}

}  // namespace
}  // namespace usb_test
