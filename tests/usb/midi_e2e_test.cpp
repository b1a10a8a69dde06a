// MIDI end to end on the simulated machine: an application's music-format
// frames on MIDIOUT01 reach the interface as exactly the USB-MIDI packets
// they give; what the interface plays reaches MIDIIN01 with its times,
// while its system-exclusive messages reach the sessions' notification
// queues in two processes (and not the pin); a vendor send arrives as
// exact packets. Runs with "disable_rukrnlap" 1, so only the application's
// own traffic is on the wire.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/control_request.h"
#include "common/records.h"
#include "platform/core/process.h"
#include "platform/ks/ks_guid.h"
#include "platform/objects/objects.h"
#include "platform/user/ks_client.h"
#include "sim/interface_descriptors.h"
#include "sim/usb_midi.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

using bytes = std::vector<std::uint8_t>;

// A music-format frame: each event a u32 time delta, a u32 byte count and
// the bytes padded to 4.
bytes frame_of(const std::vector<bytes>& events) {
  bytes frame;
  for (const bytes& e : events) {
    const std::uint32_t header[2] = {0, static_cast<std::uint32_t>(e.size())};
    const auto* h = reinterpret_cast<const std::uint8_t*>(header);
    frame.insert(frame.end(), h, h + 8);
    frame.insert(frame.end(), e.begin(), e.end());
    frame.resize((frame.size() + 3) & ~std::size_t{3}, 0);
  }
  return frame;
}

bytes packets_of(const std::vector<bytes>& messages) {
  bytes packets;
  for (const bytes& m : messages)
    for (const sim::midi_packet& p : sim::pack_midi_message(0, m)) packets.insert(packets.end(), p.begin(), p.end());
  return packets;
}

bytes sysex_of_length(std::size_t length) {
  bytes m{0xF0};
  while (m.size() + 1 < length) m.push_back(static_cast<std::uint8_t>(m.size() % 0x80));
  m.push_back(0xF7);
  return m;
}

class MidiEndToEnd : public UsbMachineTest {
 protected:
  void SetUp() override {
    UsbMachineTest::SetUp();
    preset_parameter("disable_rukrnlap", 1);
    plug(plugged_options());
    ASSERT_NE(device(), nullptr);
    ASSERT_TRUE(device()->hardware_initialised());
    // The MIDI and HID workers run on threads of their own while the test
    // steps the clock: each step waits for them, or a loaded machine would
    // let the time-outs pass before they ran.
    settle_workers_while_waiting();
  }
  virtual sim::interface_options plugged_options() const { return {}; }
  std::uint32_t open_running(user::ks_client& client, const char* name, std::uint32_t pin) {
    if (const std::uint32_t r = client.open_filter(filter_path(name))) return r;
    if (const std::uint32_t r = client.open_pin(pin, user::ks_midi_format())) return r;
    for (ks::ks_state state : {ks::ks_state::acquire, ks::ks_state::pause, ks::ks_state::run})
      if (const std::uint32_t r = client.set_state(state)) return r;
    return 0;
  }
  // One message the interface sends on its own.
  void interface_sends(const bytes& message) {
    interface->perform({sim::script_action_kind::raw_midi, 0, 0, message, 0});
  }
};

TEST_F(MidiEndToEnd, OutputFramesArriveAsExactPackets) {
  user::ks_client out;
  ASSERT_EQ(open_running(out, "MIDIOUT01", 0), 0u);
  const bytes note_on{0x90, 0x3C, 0x40}, program{0xC0, 0x05}, second_note{0x91, 0x40, 0x7F};
  const bytes identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const bytes long_message = sysex_of_length(150);  // longer than one 64-byte transfer
  const std::vector<bytes> frames = {frame_of({note_on}), frame_of({program, second_note}), frame_of({identity}),
                                     frame_of({long_message, note_on})};
  for (const bytes& frame : frames) {
    std::uint64_t token = 0;
    ASSERT_EQ(out.push(frame, &token), 0u);
    ASSERT_EQ(out.wait(token, 2000, nullptr), 0u);
  }
  const bytes expected = packets_of({note_on, program, second_note, identity, long_message, note_on});
  EXPECT_EQ(interface->received_midi_packets(), expected);
}

// A bulk transfer that fails ends its frame with the failure, which the
// writer sees; the stalled pipe is reset and the next frame goes out.
TEST_F(MidiEndToEnd, AFailedTransferReachesTheWriter) {
  user::ks_client out;
  ASSERT_EQ(open_running(out, "MIDIOUT01", 0), 0u);
  port->inject_fault({platform::usb::usb_fault_kind::stall, sim::interface_layout::midi_out_endpoint, 1});
  const bytes lost{0x90, 0x3C, 0x40}, sent{0x80, 0x3C, 0x00};
  std::uint64_t token = 0;
  ASSERT_EQ(out.push(frame_of({lost}), &token), 0u);
  const std::uint32_t failed = out.wait(token, 2000, nullptr);
  EXPECT_NE(failed, 0u);
  EXPECT_NE(failed, static_cast<std::uint32_t>(common::error_io_pending));
  ASSERT_EQ(out.push(frame_of({sent}), &token), 0u);
  EXPECT_EQ(out.wait(token, 2000, nullptr), 0u);
  EXPECT_EQ(interface->received_midi_packets(), packets_of({sent}));
  EXPECT_EQ(interface->halt_clears(sim::interface_layout::midi_out_endpoint), 1u);
}

TEST_F(MidiEndToEnd, AnEventCountBeyondTheFrameIsBoundedByIt) {
  user::ks_client out;
  ASSERT_EQ(open_running(out, "MIDIOUT01", 0), 0u);
  bytes frame = frame_of({{0x90, 0x3C, 0x40}});
  const std::uint32_t claimed = 4000;
  std::memcpy(frame.data() + 4, &claimed, 4);
  std::uint64_t token = 0;
  ASSERT_EQ(out.push(frame, &token), 0u);
  ASSERT_EQ(out.wait(token, 2000, nullptr), 0u);
  // The frame's bytes (with its padding byte), nothing beyond them.
  EXPECT_EQ(interface->received_midi_packets(), (bytes{0x09, 0x90, 0x3C, 0x40, 0x0F, 0x00, 0x00, 0x00}));
}

TEST_F(MidiEndToEnd, InputNotesReachThePinAndSystemExclusiveTheQueues) {
  // Two programs, each with a session registered for notifications.
  platform::simulated_process first_program("first"), second_program("second");
  struct registered {
    platform::simulated_process* program;
    std::unique_ptr<private_channel> channel;
    platform::handle event = 0;
  } sessions[] = {{&first_program, nullptr, 0}, {&second_program, nullptr, 0}};
  for (auto& s : sessions) {
    platform::process_scope scope(*s.program);
    s.channel = std::make_unique<private_channel>(filter_path("MIDIIN01"));
    ASSERT_EQ(s.channel->open_session(), 0u);
    ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, s.event), 0u);
    common::notification_request registration{common::notification_op_register, s.event, 0};
    ASSERT_EQ(s.channel->request(common::ctrl_notification, registration), 0u);
  }

  user::ks_client in;
  ASSERT_EQ(open_running(in, "MIDIIN01", 1), 0u);
  std::vector<std::uint64_t> tokens(3);
  for (auto& token : tokens) ASSERT_EQ(in.pull(64, &token), 0u);

  const bytes press{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  const bytes note_on{0x90, 0x3C, 0x40}, note_off{0x80, 0x3C, 0x00};
  run_settled_ms(5);
  interface_sends(note_on);
  run_settled_ms(20);
  interface_sends(press);
  interface_sends(note_off);

  std::vector<bytes> events;
  std::uint32_t last_time = 0;
  for (std::uint64_t token : {tokens[0], tokens[1]}) {
    bytes frame;
    ASSERT_EQ(in.wait(token, 2000, &frame), 0u);
    ASSERT_GE(frame.size(), 8u);
    std::uint32_t time = 0, count = 0;
    std::memcpy(&time, frame.data(), 4);
    std::memcpy(&count, frame.data() + 4, 4);
    ASSERT_LE(8 + count, frame.size());
    EXPECT_GE(time, last_time);
    last_time = time;
    events.emplace_back(frame.begin() + 8, frame.begin() + 8 + count);
  }
  // The message reached no pin: the note right after it comes next.
  EXPECT_EQ(events, (std::vector<bytes>{note_on, note_off}));
  EXPECT_GE(last_time, 20u);

  for (auto& s : sessions) {
    platform::process_scope scope(*s.program);
    EXPECT_EQ(platform::objects::wait_one(s.event, 0), platform::wait_signalled_0);
    std::vector<std::uint8_t> receive(8 + 64, 0);
    const common::vendor_request header{common::vendor_tag_sysex, common::vendor_op_sysex_receive};
    std::memcpy(receive.data(), &header, sizeof header);
    std::uint32_t returned = 0;
    ASSERT_EQ(s.channel->request(common::ctrl_vendor, receive, &returned), 0u);
    ASSERT_EQ(returned, 8 + press.size());
    EXPECT_EQ(bytes(receive.begin() + 8, receive.begin() + 8 + press.size()), press);
    std::memcpy(receive.data(), &header, sizeof header);
    EXPECT_NE(s.channel->request(common::ctrl_vendor, receive, &returned), 0u);  // nothing more queued
    s.channel.reset();
  }
}

TEST_F(MidiEndToEnd, AVendorSendArrivesAsExactPackets) {
  private_channel channel(filter_path("MIDIOUT01"));
  ASSERT_EQ(channel.open_session(), 0u);
  const bytes led{0xF0, 0x43, 0x10, 0x4C, 0x61, 0x02, 0x01, 0xF7};
  std::vector<std::uint8_t> send(8 + led.size());
  const common::vendor_request header{common::vendor_tag_sysex, common::vendor_op_sysex_send};
  std::memcpy(send.data(), &header, sizeof header);
  std::memcpy(send.data() + 8, led.data(), led.size());
  ASSERT_EQ(channel.request(common::ctrl_vendor, send), 0u);
  for (int i = 0; i < 2000 && interface->received_midi_packets().size() < 12; ++i) run_settled_ms(1);
  EXPECT_EQ(interface->received_midi_packets(), packets_of({led}));
  // A continuation with a status byte while a message is open is refused.
  const bytes open{0xF0, 0x43, 0x10};
  std::memcpy(send.data() + 8, open.data(), open.size());
  send.resize(8 + open.size());
  ASSERT_EQ(channel.request(common::ctrl_vendor, send), 0u);
  const bytes note{0x90, 0x3C, 0x40};
  std::memcpy(send.data() + 8, note.data(), note.size());
  EXPECT_NE(channel.request(common::ctrl_vendor, send), 0u);
}

TEST_F(MidiEndToEnd, HidReportsReachTheQueues) {
  private_channel channel(filter_path("MIDIIN01"));
  ASSERT_EQ(channel.open_session(), 0u);
  common::notification_request registration{common::notification_op_register, 0, 0};
  ASSERT_EQ(channel.request(common::ctrl_notification, registration), 0u);
  const bytes report{9, 8, 7, 6, 5, 4, 3, 2};
  interface->perform({sim::script_action_kind::hid_report, 0, 0, report});
  std::vector<std::uint8_t> receive(8 + 64, 0);
  const common::vendor_request header{common::vendor_tag_sysex, common::vendor_op_sysex_receive};
  std::uint32_t returned = 0, result = 1;
  for (int i = 0; i < 2000 && result != 0; ++i) {
    run_settled_ms(1);
    std::memcpy(receive.data(), &header, sizeof header);
    result = channel.request(common::ctrl_vendor, receive, &returned);
  }
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(bytes(receive.begin() + 8, receive.begin() + returned), report);
}

// The variant with two embedded jacks on one endpoint pair: both MIDI
// input pins play every note (each engine takes cable 0), and a system-
// exclusive message reaches a session's queue once.
class TwoJackMidiEndToEnd : public MidiEndToEnd {
 protected:
  sim::interface_options plugged_options() const override {
    sim::interface_options options;
    options.midi_jacks = 2;
    return options;
  }
};

TEST_F(TwoJackMidiEndToEnd, NotesReachBothPinsAndAMessageEachQueueOnce) {
  private_channel channel(filter_path("MIDIIN01"));
  ASSERT_EQ(channel.open_session(), 0u);
  common::notification_request registration{common::notification_op_register, 0, 0};
  ASSERT_EQ(channel.request(common::ctrl_notification, registration), 0u);
  user::ks_client pins[2];
  std::uint64_t tokens[2][2] = {};
  const char* names[2] = {"MIDIIN01", "MIDIIN02"};
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(open_running(pins[p], names[p], 1), 0u) << names[p];
    for (auto& token : tokens[p]) ASSERT_EQ(pins[p].pull(64, &token), 0u);
  }
  const bytes press{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  const bytes note_on{0x90, 0x3C, 0x40}, note_off{0x80, 0x3C, 0x00};
  run_settled_ms(5);
  interface_sends(note_on);
  interface_sends(press);
  interface_sends(note_off);
  for (int p = 0; p < 2; ++p) {
    std::vector<bytes> events;
    for (std::uint64_t token : tokens[p]) {
      bytes frame;
      ASSERT_EQ(pins[p].wait(token, 2000, &frame), 0u) << names[p];
      std::uint32_t count = 0;
      ASSERT_GE(frame.size(), 8u);
      std::memcpy(&count, frame.data() + 4, 4);
      ASSERT_LE(8 + count, frame.size());
      events.emplace_back(frame.begin() + 8, frame.begin() + 8 + count);
    }
    EXPECT_EQ(events, (std::vector<bytes>{note_on, note_off})) << names[p];
  }
  run_settled_ms(20);
  std::vector<std::uint8_t> receive(8 + 64, 0);
  const common::vendor_request header{common::vendor_tag_sysex, common::vendor_op_sysex_receive};
  std::memcpy(receive.data(), &header, sizeof header);
  std::uint32_t returned = 0;
  ASSERT_EQ(channel.request(common::ctrl_vendor, receive, &returned), 0u);
  EXPECT_EQ(bytes(receive.begin() + 8, receive.begin() + returned), press);
  std::memcpy(receive.data(), &header, sizeof header);
  EXPECT_NE(channel.request(common::ctrl_vendor, receive, &returned), 0u) << "the message was queued twice";
}

}  // namespace
}  // namespace usb_test
