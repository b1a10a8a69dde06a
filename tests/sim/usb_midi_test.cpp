// USB-MIDI event packets: packing on the device side and reassembly of what
// the host sends.

#include <gtest/gtest.h>

#include "sim/usb_midi.h"

namespace {

// Joins the packets into the byte stream that goes over the bulk pipe.
std::vector<uint8_t> flat(const std::vector<sim::midi_packet>& packets) {
  std::vector<uint8_t> out;
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<sim::received_midi> read(sim::usb_midi_reader& reader, const std::vector<uint8_t>& bytes) {
  std::vector<sim::received_midi> out;
  reader.feed(bytes.data(), bytes.size(), out);
  return out;
}

}  // namespace

TEST(UsbMidiPacking, MessagesBecomeTheClassPackets) {
  struct row {
    uint8_t cable;
    std::vector<uint8_t> message;
    std::vector<uint8_t> packets;
  };
  // The high nibble of each packet's first byte is the cable and the low nibble is the USB-MIDI
  // code index. Note-on on cable 1 gives 0x19. A 7-byte sysex takes packets 0x04, 0x04 and 0x05,
  // the last padded with two zeros. A sysex with no end byte uses only 0x04 packets.
  const row rows[] = {
      {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7}},
      {0, {0xF0, 0x7D, 0x7F, 0x48, 0x20, 0x7F, 0xF7}, {0x04, 0xF0, 0x7D, 0x7F, 0x04, 0x48, 0x20, 0x7F, 0x05, 0xF7, 0, 0}},
      {0, {0xF0, 0x01, 0x02, 0x03, 0xF7}, {0x04, 0xF0, 0x01, 0x02, 0x06, 0x03, 0xF7, 0}},
      {0, {0xF0, 0xF7}, {0x06, 0xF0, 0xF7, 0}},
      {1, {0x90, 0x40, 0x7F}, {0x19, 0x90, 0x40, 0x7F}},
      {0, {0xC2, 0x05}, {0x0C, 0xC2, 0x05, 0}},
      {0, {0xF2, 0x01, 0x02}, {0x03, 0xF2, 0x01, 0x02}},
      {0, {0xF8}, {0x0F, 0xF8, 0, 0}},
      {0, {0xF0, 0x01, 0x02, 0x03, 0x04}, {0x04, 0xF0, 0x01, 0x02, 0x04, 0x03, 0x04, 0}},  // no end byte
  };
  for (const row& r : rows) EXPECT_EQ(flat(sim::pack_midi_message(r.cable, r.message)), r.packets);
}

TEST(UsbMidiReader, AssemblesSysexAcrossPacketsAndKeepsCablesApart) {
  sim::usb_midi_reader reader;
  // A sysex on cable 0 interleaved with a note on cable 1 and a clock byte inside the sysex.
  auto out = read(reader, {0x04, 0xF0, 0x7E, 0x7F, 0x19, 0x90, 0x40, 0x7F, 0x0F, 0xF8, 0, 0, 0x07, 0x06, 0x01, 0xF7});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].cable, 1);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0x90, 0x40, 0x7F}));
  EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0xF8}));
  EXPECT_EQ(out[2].cable, 0);
  EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  // A packet split over two transfers waits for its second half; padding is ignored.
  EXPECT_TRUE(read(reader, {0, 0, 0, 0, 0x09, 0x90}).empty());
  EXPECT_EQ(reader.abandoned(), 0u);
}

TEST(UsbMidiReader, OverlongAndBrokenSysexAreAbandonedAndTheNextOneStillArrives) {
  // With a 16-byte limit, 3 + 10 × 3 = 33 bytes overflow, so the message is dropped, and its F7
  // ends nothing.
  sim::usb_midi_reader reader(16);
  std::vector<uint8_t> bytes = {0x04, 0xF0, 0x01, 0x02};
  for (int i = 0; i < 10; ++i) bytes.insert(bytes.end(), {0x04, 0x03, 0x04, 0x05});
  bytes.insert(bytes.end(), {0x05, 0xF7, 0, 0});
  EXPECT_TRUE(read(reader, bytes).empty());
  EXPECT_EQ(reader.abandoned(), 1u);

  // A note-on breaks an open sysex and is delivered itself.
  auto out = read(reader, {0x04, 0xF0, 0x01, 0x02, 0x09, 0x90, 0x40, 0x7F});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0x90, 0x40, 0x7F}));
  EXPECT_EQ(reader.abandoned(), 2u);

  out = read(reader, {0x04, 0xF0, 0x7E, 0x7F, 0x07, 0x06, 0x01, 0xF7});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes.size(), 6u);
}

TEST(UsbMidiReader, PackedMessagesReadBackUnchanged) {
  const std::vector<std::vector<uint8_t>> messages = {
      {0xF0, 0x7D, 0x7F, 0x49, 0x7C, 1, 2, 3, 4, 5, 0xF7}, {0xB0, 0x07, 0x64}, {0xF0, 0xF7}, {0xE0, 0x00, 0x40}};
  sim::usb_midi_reader reader;
  // Cable 5 checks that the cable survives a round trip in the high nibble.
  for (uint8_t cable : {0, 5}) {
    for (const auto& m : messages) {
      auto out = read(reader, flat(sim::pack_midi_message(cable, m)));
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].cable, cable);
      EXPECT_EQ(out[0].bytes, m);
    }
  }
}
