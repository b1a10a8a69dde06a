// The interface's system-exclusive side: identity, status, LEDs, controls and
// calibration, directly and over the USB-MIDI endpoints of the bus.

#include <gtest/gtest.h>

#include "sim/sysex_responder.h"
#include "tests/platform/usb/usb_test_driver.h"

namespace pu = platform::usb;
using sim::sysex_message;

namespace {

// The manufacturer byte sits at index 1 of every device-specific message and at index 5 of the
// identity reply.
constexpr uint8_t M = sim::default_manufacturer_byte;
// The universal non-realtime identity request to all devices (7E 7F 06 01).
const sysex_message identity_request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// An empty result means the responder ignored the message.
std::vector<sysex_message> ask(sim::sysex_responder& r, const sysex_message& m) {
  std::vector<sysex_message> replies;
  r.receive(m, replies);
  return replies;
}

// The host's end of the USB-MIDI function: writes messages to the bulk OUT
// endpoint and reads the bulk IN endpoint.
struct midi_host {
  yelt::test::usb_test_driver driver;
  pu::usbd_pipe_handle out = 0, in = 0;
  // Kept across read calls, so a message split over frames is still assembled.
  sim::usb_midi_reader reader;

  // Selects the configuration, then alternate 0 of the MIDI interface; pipes[0] is used as bulk
  // OUT and pipes[1] as bulk IN. The checks are EXPECTs, so a failure still builds the host, with
  // whatever handles the calls left.
  explicit midi_host(sim::interface_options options) : driver(std::move(options)) {
    EXPECT_EQ(driver.select_configuration(), pu::status_success);
    pu::usbd_interface_information info;
    EXPECT_EQ(driver.select_alternate(static_cast<uint8_t>(driver.device->layout().midi_interface), 0, &info),
              pu::status_success);
    out = info.pipes[0].pipe_handle;
    in = info.pipes[1].pipe_handle;
  }
  void write(const sysex_message& m) {
    std::vector<uint8_t> bytes;
    // Packs on cable 0 and joins the 4-byte packets into one bulk transfer. Advancing one frame
    // lets the device take it before the status is checked.
    for (const auto& p : sim::pack_midi_message(0, m)) bytes.insert(bytes.end(), p.begin(), p.end());
    pu::urb_bulk_or_interrupt_transfer urb = yelt::test::bulk_urb(out, bytes, false);
    ASSERT_EQ(driver.submit(&urb.hdr), pu::status_pending);
    driver.advance(1);
    ASSERT_EQ(urb.hdr.status, pu::usbd_status_success);
  }
  // Reads for `ms` frames; returns the complete messages.
  std::vector<sim::received_midi> read(uint32_t ms) {
    std::vector<sim::received_midi> messages;
    std::vector<uint8_t> buffer(64);
    pu::urb_bulk_or_interrupt_transfer urb = yelt::test::bulk_urb(in, buffer, true);
    for (uint32_t i = 0; i < ms; ++i) {
      // Completion overwrites the length with the bytes received, so it is reset before each
      // submit.
      urb.transfer_buffer_length = 64;
      size_t before = driver.log.count_for(&urb.hdr);
      if (driver.submit(&urb.hdr) != pu::status_pending) break;
      driver.advance(1);
      // An unchanged log count means the transfer did not complete in this frame. It is cancelled
      // so that the same URB can be submitted again next round.
      if (driver.log.count_for(&urb.hdr) == before) {
        driver.port->cancel_urb(&urb.hdr);
        continue;
      }
      reader.feed(buffer.data(), urb.transfer_buffer_length, messages);
    }
    return messages;
  }
};

}  // namespace

TEST(SysexResponder, IdentityReplyCarriesTheModelAndVersion) {
  for (auto model : {sim::interface_model::m9v, sim::interface_model::p34e}) {
    sim::interface_options options = sim::interface_options::for_model(model);
    options.version = {2, 0, 7};
    sim::sysex_responder r(options);
    auto replies = ask(r, identity_request);
    ASSERT_EQ(replies.size(), 1u);
    const sysex_message& reply = replies[0];
    // 15 bytes: a 6-byte header, the model byte at 6, the version at 11 to 13 and F7 at 14. Bytes
    // 7 to 10 are not checked.
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(sysex_message(reply.begin(), reply.begin() + 6), (sysex_message{0xF0, 0x7E, 0x7F, 0x06, 0x02, M}));
    // The same model byte ('H' for m9v, 'I' for p34e) is the fourth byte of the device-specific
    // messages below.
    EXPECT_EQ(reply[6], model == sim::interface_model::m9v ? 'H' : 'I');
    EXPECT_EQ(reply[11], 2);
    EXPECT_EQ(reply[12], 0);
    EXPECT_EQ(reply[13], 7);
    EXPECT_EQ(reply.back(), 0xF7);
  }
}

TEST(SysexResponder, StatusReportLayoutDependsOnTheModel) {
  sim::sysex_responder m9v(sim::interface_options::for_model(sim::interface_model::m9v));
  // A 0x7B request is answered with 0x7C and the controls. The m9v reply carries the first six
  // values in order (3,1,90,64,127,1). The p34e reply carries 2,0,10, then the seventh value 99,
  // then a 0.
  m9v.controls() = {3, 1, 90, 64, 127, 1, 0};
  auto replies = ask(m9v, {0xF0, M, 0x7F, 'H', 0x7B, 0xF7});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (sysex_message{0xF0, M, 0x7F, 'H', 0x7C, 3, 1, 90, 64, 127, 1, 0xF7}));

  sim::sysex_responder p34e(sim::interface_options::for_model(sim::interface_model::p34e));
  p34e.controls() = {2, 0, 10, 0, 0, 0, 99};
  // A zero model byte is accepted, yet the reply still names the model 'I'.
  replies = ask(p34e, {0xF0, M, 0x7F, 0x00, 0x7B, 0xF7});  // model byte 0 before identification
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (sysex_message{0xF0, M, 0x7F, 'I', 0x7C, 2, 0, 10, 99, 0, 0xF7}));

  // Another maker's or another model's message is not answered.
  EXPECT_TRUE(ask(p34e, {0xF0, 0x41, 0x7F, 'I', 0x7B, 0xF7}).empty());
  // A message with the other model's byte, or one without a closing F7, gets no reply.
  EXPECT_TRUE(ask(p34e, {0xF0, M, 0x7F, 'H', 0x7B, 0xF7}).empty());
  EXPECT_TRUE(ask(p34e, {0xF0, M, 0x7F, 'I', 0x7B}).empty());
}

TEST(SysexResponder, HostCommandsSetLedsAndStreamingState) {
  sim::sysex_responder r(sim::interface_options::for_model(sim::interface_model::p34e));
  // None of these is answered. In 0x60 and 0x61 the two bytes that follow are an LED index and its
  // value, and 0x61 is accepted with model byte 0. Together the commands leave the state checked
  // below.
  const std::vector<sysex_message> commands = {
      {0xF0, M, 0x7F, 'I', 0x79, 0xF7},       {0xF0, M, 0x7F, 'I', 0x52, 0x7F, 0xF7},
      {0xF0, M, 0x7F, 'I', 0x3A, 0x00, 0xF7}, {0xF0, M, 0x7F, 'I', 0x60, 0x01, 0x7F, 0xF7},
      {0xF0, M, 0x7F, 0, 0x61, 0x03, 0x7F, 0xF7}, {0xF0, M, 0x7F, 'I', 0x7A, 0xF7}};
  for (const auto& c : commands) EXPECT_TRUE(ask(r, c).empty());
  EXPECT_TRUE(r.host().identified);
  EXPECT_EQ(r.host().streaming, 0x7F);
  EXPECT_EQ(r.host().stream_stop, 0x00);
  EXPECT_EQ(r.host().clip_leds[1], 0x7F);
  // -1 marks an LED that no command has set.
  EXPECT_EQ(r.host().clip_leds[0], -1);
  EXPECT_EQ(r.host().foot_switch_leds[3], 0x7F);
  EXPECT_TRUE(r.host().powered_down);
}

TEST(SysexResponder, CalibrationExchangeAnswersEachStep) {
  for (auto outcome : {sim::calibration_outcome::success, sim::calibration_outcome::failure}) {
    sim::sysex_responder r(sim::interface_options::for_model(sim::interface_model::p34e));
    r.set_calibration_outcome(outcome);
    // 0x6A is ignored until 0x69 has been answered with 0x6B. It then gets 0x6C or 0x6D, depending
    // on the outcome. 0x6E is not answered and puts calibration_step back to -1.
    EXPECT_TRUE(ask(r, {0xF0, M, 0x7F, 'I', 0x6A, 0xF7}).empty());  // step 2 before step 1
    EXPECT_TRUE(ask(r, {0xF0, M, 0x7F, 'I', 0x68, 0xF7}).empty());
    auto step1 = ask(r, {0xF0, M, 0x7F, 'I', 0x69, 0xF7});
    ASSERT_EQ(step1.size(), 1u);
    EXPECT_EQ(step1[0][4], 0x6B);
    auto step2 = ask(r, {0xF0, M, 0x7F, 'I', 0x6A, 0xF7});
    ASSERT_EQ(step2.size(), 1u);
    EXPECT_EQ(step2[0][4], outcome == sim::calibration_outcome::success ? 0x6C : 0x6D);
    EXPECT_TRUE(ask(r, {0xF0, M, 0x7F, 'I', 0x6E, 0xF7}).empty());
    EXPECT_EQ(r.host().calibration_step, -1);
  }
  // The M9v has no calibration.
  sim::sysex_responder m9v(sim::interface_options::for_model(sim::interface_model::m9v));
  // Whatever the m9v does with 0x68, it still never answers 0x69.
  ask(m9v, {0xF0, M, 0x7F, 'H', 0x68, 0xF7});
  EXPECT_TRUE(ask(m9v, {0xF0, M, 0x7F, 'H', 0x69, 0xF7}).empty());
}

TEST(SysexResponder, ControlMessagesFollowTheModel) {
  sim::sysex_responder m9v(sim::interface_options::for_model(sim::interface_model::m9v));
  sim::sysex_responder p34e(sim::interface_options::for_model(sim::interface_model::p34e));
  // The control calls return the message that the device would send. The m9v pedal also updates
  // small_pedal.
  EXPECT_EQ(m9v.foot_switch(0, true), (sysex_message{0xF0, M, 0x7F, 'H', 0x20, 0x7F, 0xF7}));
  EXPECT_EQ(m9v.pedal(70), (sysex_message{0xF0, M, 0x7F, 'H', 0x21, 70, 0xF7}));
  EXPECT_EQ(m9v.controls().small_pedal, 70);
  // On the p34e the switch index is added to 0x20, so switch 4 gives 0x24, and a setting index is
  // added to 0x30.
  EXPECT_EQ(p34e.foot_switch(4, false), (sysex_message{0xF0, M, 0x7F, 'I', 0x24, 0x00, 0xF7}));
  EXPECT_EQ(p34e.pedal_switch(true), (sysex_message{0xF0, M, 0x7F, 'I', 0x25, 0x7F, 0xF7}));
  // Data bytes keep seven bits: 200 & 0x7F is 72.
  EXPECT_EQ(p34e.pedal(200), (sysex_message{0xF0, M, 0x7F, 'I', 0x26, 200 & 0x7F, 0xF7}));
  EXPECT_EQ(p34e.setting(2, 33), (sysex_message{0xF0, M, 0x7F, 'I', 0x32, 33, 0xF7}));
  // value14 splits 0x3FFF into two seven-bit bytes, 0x7F and 0x7F.
  EXPECT_EQ(p34e.value14(0x3FFF), (sysex_message{0xF0, M, 0x7F, 'I', 0x3E, 0x7F, 0x7F, 0xF7}));
  EXPECT_EQ(p34e.model_reply(), (sysex_message{0xF0, M, 0x7F, 'I', 0x51, 'I', 0xF7}));
}

TEST(SimUsbMidi, IdentityExchangeOverTheBulkEndpoints) {
  midi_host host(sim::interface_options::for_model(sim::interface_model::p34e));
  host.write(identity_request);
  auto replies = host.read(3);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes[6], 'I');
  // The device keeps each system-exclusive message it receives, in order.
  EXPECT_EQ(host.driver.device->received_sysex(), std::vector<sysex_message>{identity_request});
  host.write({0xF0, M, 0x7F, 'I', 0x61, 0x02, 0x7F, 0xF7});
  // The write completed within its own frame, so the LED state is checked at once.
  EXPECT_EQ(host.driver.device->host().foot_switch_leds[2], 0x7F);
}

TEST(SimUsbMidi, ScriptedControlsArriveAtTheirFrames) {
  midi_host host(sim::interface_options::for_model(sim::interface_model::p34e));
  // Two actions at 5 and one at 12. The first five read frames get nothing, and the next ten
  // collect all three in order. On the p34e, foot switch 1 is 0x21, and the pedal is 0x26.
  host.driver.device->run_script({
      {5, {sim::script_action_kind::foot_switch, 1, 1}},
      {5, {sim::script_action_kind::foot_switch, 1, 0}},
      {12, {sim::script_action_kind::pedal, 0, 42}},
  });
  auto early = host.read(5);
  EXPECT_TRUE(early.empty());
  auto messages = host.read(10);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].bytes, (sysex_message{0xF0, M, 0x7F, 'I', 0x21, 0x7F, 0xF7}));
  EXPECT_EQ(messages[1].bytes, (sysex_message{0xF0, M, 0x7F, 'I', 0x21, 0x00, 0xF7}));
  EXPECT_EQ(messages[2].bytes, (sysex_message{0xF0, M, 0x7F, 'I', 0x26, 42, 0xF7}));
}

TEST(SimUsbMidi, FaultTrafficZeroPaddingAndOverlongSysex) {
  midi_host host(sim::interface_options::for_model(sim::interface_model::m9v));
  host.driver.device->perform({sim::script_action_kind::zero_padding, 0, 20});
  host.driver.device->perform({sim::script_action_kind::overlong_sysex, 0, 2000});
  host.driver.device->perform({sim::script_action_kind::overlong_sysex, 1, 40});
  host.driver.device->perform({sim::script_action_kind::status_report});
  // The reader's limit of 4096 bytes is above the 2000-byte message, and it replaces the host's
  // reader before any read.
  sim::usb_midi_reader roomy(4096);
  host.reader = roomy;
  auto messages = host.read(60);
  // Padding carries nothing; the long message arrives whole; the unended one never completes.
  ASSERT_EQ(messages.size(), 1u + 1u);
  EXPECT_EQ(messages[0].bytes.size(), 2000u);
  EXPECT_EQ(messages[0].bytes.back(), 0xF7);
  EXPECT_EQ(messages[1].bytes[4], 0x7C);
  EXPECT_EQ(host.reader.abandoned(), 1u);  // the unended one was broken by the next start
  // Within the 60 frames the device's whole MIDI queue is sent.
  EXPECT_EQ(host.driver.device->queued_midi_bytes(), 0u);
}

TEST(SimUsbMidi, TwoJackVariantSendsOnTheSecondCable) {
  sim::interface_options options;
  options.midi_jacks = 2;
  midi_host host(options);
  // A raw note-on queued for cable 1, which exists because the options ask for two jacks.
  host.driver.device->perform({sim::script_action_kind::raw_midi, 0, 0, {0x90, 0x3C, 0x64}, 1});
  auto messages = host.read(2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].cable, 1);
}
