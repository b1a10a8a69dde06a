// MIDI input in the music format: the formatter's messages, and the events
// it writes into a MIDI input pin's ring, one per slot, with their times.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/clock.h"
#include "tests/usb/engine_fixture.h"
#include "tests/usb/midi_engine_fixture.h"
#include "usb/midi_input_formatter.h"

namespace usb_test {
namespace {

using bytes = std::vector<std::uint8_t>;

// Feeds the bytes one at a time through a single formatter, so its state carries from byte to byte
// and running status and split system-exclusive messages are seen across calls; a byte that
// completes no event adds nothing.
std::vector<bytes> format_all(const bytes& input) {
  usb::midi_input_formatter formatter;
  std::vector<bytes> events;
  for (std::uint8_t byte : input) {
    usb::midi_event event;
    if (formatter.feed(byte, event)) events.emplace_back(event.bytes, event.bytes + event.count);
  }
  return events;
}

// Builds a system-exclusive message of exactly `length` bytes (for any length of two or more): F0,
// filler bytes counting up from 1 and masked to seven bits, then F7. For a length of 12 the result
// is F0, 01 to 0A, F7.
bytes system_exclusive(std::size_t length) {
  bytes message{0xF0};
  while (message.size() + 1 < length) message.push_back(static_cast<std::uint8_t>(message.size() & 0x7F));
  message.push_back(0xF7);
  return message;
}

TEST(MidiInputFormatter, Messages) {
  struct formatter_case {
    const char* what;
    bytes input;
    std::vector<bytes> events;
  };
  // The expectations below show system exclusive cut into events of at most 12 bytes: 30 bytes
  // become 12, 12 and 6.
  const bytes sysex30 = system_exclusive(30);
  const bytes sysex12 = system_exclusive(12);
  const formatter_case cases[] = {
      {"running status", {0x90, 0x3C, 0x40, 0x3C, 0x00}, {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x00}}},
      {"one data byte", {0xC0, 0x05, 0x06, 0xD1, 0x10}, {{0xC0, 0x05}, {0xC0, 0x06}, {0xD1, 0x10}}},
      {"pitch bend", {0xE3, 0x00, 0x40}, {{0xE3, 0x00, 0x40}}},
      {"system common", {0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF3, 0x07, 0xF6}, {{0xF2, 0x01, 0x02}, {0xF1, 0x05}, {0xF3, 0x07}, {0xF6}}},
      {"real time between messages resumes running status",
       {0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x41},
       {{0x90, 0x3C, 0x40}, {0xF8}, {0x90, 0x3E, 0x41}}},
      {"data before any status", {0x3C, 0x40, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
      {"data after a system message with no running status", {0xF6, 0x3C, 0x40}, {{0xF6}}},
      {"system exclusive of 30 bytes", sysex30,
       {bytes(sysex30.begin(), sysex30.begin() + 12), bytes(sysex30.begin() + 12, sysex30.begin() + 24),
        bytes(sysex30.begin() + 24, sysex30.end())}},
      {"system exclusive of exactly 12 bytes", sysex12, {sysex12}},
      {"running status after system exclusive", {0x80, 0x3C, 0x00, 0xF0, 0x01, 0xF7, 0x3C, 0x00},
       {{0x80, 0x3C, 0x00}, {0xF0, 0x01, 0xF7}, {0x80, 0x3C, 0x00}}},
  };
  // The case's name is printed with any mismatch, so a failure points at its row.
  for (const auto& c : cases) EXPECT_EQ(format_all(c.input), c.events) << c.what;
}

// Puts one MIDI input pin into a base engine on the virtual clock and starts it, so an event's
// time depends only on advance_ms.
class MidiEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::the_clock().use_virtual();
    engine = std::make_unique<base_engine>(services, midi_in);
    usb::lock_scope mutex(services.mutex);
    ASSERT_EQ(engine->add_pin_stream(&pin, nullptr, midi_in, 1), common::status_success);
    ASSERT_EQ(engine->start_pin_stream(&pin), common::status_success);
  }
  // Puts the real clock back so later tests do not run on virtual time.
  void TearDown() override { platform::the_clock().use_real(); }

  // The events in the pin's ring: {time, count, bytes...} per slot.
  std::vector<bytes> take_events(std::vector<std::uint32_t>* times = nullptr) {
    // The engine lock is held for the whole drain, so the ring cannot change between reading a
    // slot and releasing it.
    platform::kernel::spin_lock_guard guard(engine->engine_lock());
    usb::PinStream* stream = engine->find_pin_stream(&pin);
    std::vector<bytes> events;
    while (usb::ring_slot* slot = stream->ring.consumer_slot()) {
      std::uint32_t time = 0, count = 0;
      std::memcpy(&time, slot->buffer, 4);
      std::memcpy(&count, slot->buffer + 4, 4);
      // Each slot holds a 4-byte time, a 4-byte count and the bytes padded to a multiple of four.
      // A count of 3 gives 8 + 4 = 12; a count of 12 gives 20.
      EXPECT_EQ(slot->length, 8 + ((count + 3) & ~3u));
      for (std::uint32_t i = count; i < slot->length - 8; ++i) EXPECT_EQ(slot->buffer[8 + i], 0) << "padding";
      events.emplace_back(slot->buffer + 8, slot->buffer + 8 + count);
      if (times) times->push_back(time);
      // Releasing the slot lets the next consumer_slot call return the following slot; the loop
      // ends when it returns null.
      stream->ring.release_consumed();
    }
    return events;
  }

  const usb::format_record midi_in{usb::format_kind_midi, usb::format_direction_input, 0, 0, 0, 1, 0, 0};
  engine_services services;
  token_pin pin;
  std::unique_ptr<base_engine> engine;
};

TEST_F(MidiEventTest, EachEventTakesASlotWithItsTime) {
  platform::the_clock().advance_ms(25);
  const bytes first{0x90, 0x3C, 0x40};
  engine->deliver_midi_input(first.data(), 3);
  platform::the_clock().advance_ms(1000);
  const bytes sysex = system_exclusive(14);
  engine->deliver_midi_input(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
  std::vector<std::uint32_t> times;
  EXPECT_EQ(take_events(&times), (std::vector<bytes>{first, bytes(sysex.begin(), sysex.begin() + 12),
                                                     bytes(sysex.begin() + 12, sysex.end())}));
  // The note is stamped 25 ms. Both parts of the 14-byte message (12 bytes, then 2) carry the time
  // of their single delivery, 1025 ms.
  EXPECT_EQ(times, (std::vector<std::uint32_t>{25, 1025, 1025}));
  // Each event written to the ring makes one processing request.
  EXPECT_EQ(engine->processing_requests.size(), 3u);
}

TEST_F(MidiEventTest, TimesAreZeroWhenTheParameterIsOff) {
  // With the timestamp setting at zero, the event is stamped 0 even though 25 ms have passed.
  services.timestamp_st = 0;
  platform::the_clock().advance_ms(25);
  const bytes note{0x90, 0x3C, 0x40};
  engine->deliver_midi_input(note.data(), 3);
  std::vector<std::uint32_t> times;
  EXPECT_EQ(take_events(&times).size(), 1u);
  EXPECT_EQ(times, std::vector<std::uint32_t>{0});
}

TEST_F(MidiEventTest, StoppedPinsAndFullRingsGetNothing) {
  services.live.set(usb::usb_param_def_midi_ks_buffers, 2);
  // The engine is built again because the SetUp engine was made before the ring was cut to two
  // buffers.
  engine = std::make_unique<base_engine>(services, midi_in);
  {
    usb::lock_scope mutex(services.mutex);
    ASSERT_EQ(engine->add_pin_stream(&pin, nullptr, midi_in, 1), common::status_success);
  }
  const bytes notes{0x90, 0x3C, 0x40, 0x3D, 0x40};
  // The pin is added but not started, so this note is not written to its ring.
  engine->deliver_midi_input(notes.data(), 3);
  EXPECT_TRUE(take_events().empty());
  {
    usb::lock_scope mutex(services.mutex);
    ASSERT_EQ(engine->start_pin_stream(&pin), common::status_success);
  }
  engine->deliver_midi_input(notes.data(), 5);  // the ring holds one event
  EXPECT_EQ(take_events(), (std::vector<bytes>{{0x90, 0x3C, 0x40}}));
}

// What a MIDI input engine hands the device: whole messages only.
struct message_sink : usb::device_message_sink {
  void broadcast(const std::uint8_t* b, std::uint32_t length) override { messages.emplace_back(b, b + length); }
  std::vector<bytes> messages;
};

// Bytes as the interface sends them: system-exclusive in CIN 4 packets,
// the end in CIN 5, 6 or 7.
bytes sysex_packets(const bytes& message) {
  bytes packets;
  std::size_t at = 0;
  // Full CIN 4 packets are taken only while more than three bytes remain, so the last packet
  // always carries one to three bytes.
  for (; message.size() - at > 3; at += 3) packets.insert(packets.end(), {0x04, message[at], message[at + 1], message[at + 2]});
  const std::size_t left = message.size() - at;
  // The last packet's CIN is 4 plus the bytes left. The 4-byte short message gives F0 43 7F in CIN
  // 4, then F7 0 0 in CIN 5.
  packets.push_back(static_cast<std::uint8_t>(0x04 + left));
  for (std::size_t i = 0; i < 3; ++i) packets.push_back(i < left ? message[at + i] : 0);
  return packets;
}

// A message too long to assemble is abandoned whole: none of it, its end
// included, reaches the pin, and what follows is taken as usual.
TEST(MidiInputPath, AnAbandonedMessageLeavesNothingAtThePin) {
  // These lengths leave 3, 1 and 2 bytes for the last packet (1500 = 3 × 499 + 3), so end packets
  // of CIN 7, 5 and 6 are each abandoned.
  for (const std::size_t length : {1500u, 1501u, 1502u}) {
    SCOPED_TRACE(length);
    engine_services services;
    services.live.set(usb::usb_param_def_midi_ks_buffers, 8);
    message_sink sink;
    auto endpoint = make_midi_endpoint(0x84, &sink);
    midi_engine engine(&services, endpoint, 1);
    ASSERT_TRUE(engine.open_pin(services));
    const bytes note{0x90, 0x3C, 0x40};
    const bytes short_one{0xF0, 0x43, 0x7F, 0xF7};
    bytes wire = sysex_packets(system_exclusive(length));
    // A note-on packet between the abandoned message and the short one; per the expectations, it
    // reaches the pin but not the sink.
    wire.insert(wire.end(), {0x09, 0x90, 0x3C, 0x40});
    const bytes after = sysex_packets(short_one);
    wire.insert(wire.end(), after.begin(), after.end());
    // The wire is handed over in 64-byte pieces, the endpoint's packet size, so the long message
    // spans many transfers.
    for (std::size_t at = 0; at < wire.size(); at += 64)
      endpoint->take_input(wire.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(64, wire.size() - at)));

    std::vector<bytes> at_pin;
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    while (usb::ring_slot* slot = engine.stream()->ring.consumer_slot()) {
      std::uint32_t count = 0;
      std::memcpy(&count, slot->buffer + 4, 4);
      at_pin.emplace_back(slot->buffer + 8, slot->buffer + 8 + count);
      engine.stream()->ring.release_consumed();
    }
    // Only the note is in the ring: nothing of the abandoned message and nothing of the short one.
    EXPECT_EQ(at_pin, std::vector<bytes>{note});
    // The sink gets only the short message.
    EXPECT_EQ(sink.messages, std::vector<bytes>{short_one});
  }
}

}  // namespace
}  // namespace usb_test
