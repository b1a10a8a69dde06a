// The in-driver client with a recording sender and hooks called directly:
// the messages it sends and when (counted in output frames), what it reads,
// the monitor bit for bit on small fixtures, and its activation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/package_constants.h"
#include "platform/kernel/pool.h"
#include "tests/usb/engine_fixture.h"
#include "usb/device_client_plugin.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using usb::DeviceClientPlugin;
using usb_test::pcm;
namespace sx = usb::device_sysex;

// The maker byte that the builders put right after 0xF0 and that an identity reply carries after
// 0x06 0x02; the fixtures splice it in, so they follow whatever value the package constants hold.
constexpr std::uint8_t M = common::midi_manufacturer_byte;
// The two directions passed to pcm() and to stream_start; each stream_start call carries its
// direction explicitly beside the engine.
constexpr std::uint32_t out_dir = usb::format_direction_output;
constexpr std::uint32_t in_dir = usb::format_direction_input;

// One call to the sender, stamped with the fixture's frame counter, so a test can measure in
// output frames how long after an event or a reply a message went out.
struct sent_message {
  std::uint64_t frame;  // output frames rendered when it was sent
  bytes message;
};

// Records every message under a mutex because the concurrency test calls the client from three
// threads at once; accept is what send returns, so a test can make the client see a refused send.
struct recording_sender : usb::client_message_sender {
  bool send(const std::uint8_t* data, std::uint32_t length) override {
    std::lock_guard lock(mutex);
    // With no counter attached the stamp is 0; the fixture points frames at its own counter in its
    // constructor.
    sent.push_back({frames ? *frames : 0, bytes(data, data + length)});
    return accept;
  }
  std::mutex mutex;
  std::vector<sent_message> sent;
  const std::uint64_t* frames = nullptr;
  bool accept = true;
};

// Joins the recorded messages in send order, so one expected byte vector checks both the content
// and the order of several messages.
bytes sent_bytes(const std::vector<sent_message>& sent) {
  bytes all;
  for (const auto& s : sent) all.insert(all.end(), s.message.begin(), s.message.end());
  return all;
}

// Each test gets a client initialised with the driver identity, a sender tied to the rendered
// counter and two stereo engines; sender is declared before client, so it is built first and
// outlives the client that holds it.
class ClientPlugin : public ::testing::Test {
 protected:
  ClientPlugin() {
    sender.frames = &rendered;
    EXPECT_EQ(client.init(common::driver_id_string), common::status_success);
  }

  // Streams the output engine's transfers of 480 frames.
  void render(std::uint64_t frames, usb::stream_engine* engine = nullptr) {
    // 960 samples are 480 stereo frames, the length of one transfer here.
    std::vector<std::int32_t> buffer(960);
    // Steps in whole transfers, so a count that is not a multiple of 480 rounds up: render(20000)
    // runs 42 transfers, 20160 frames. The counter moves only after the hook returns, so a message
    // sent inside a transfer is stamped with the frames rendered before it.
    for (std::uint64_t done = 0; done < frames; done += 480) {
      client.render_hook(engine ? *engine : output, buffer.data(), 480);
      rendered += 480;
    }
  }
  // The time the message was sent, or -1.
  std::int64_t sent_at(const bytes& message) const {
    for (const auto& s : sender.sent)
      if (s.message == message) return static_cast<std::int64_t>(s.frame);
    return -1;
  }
  void receive(const bytes& message) { client.sysex_in(message.data(), static_cast<std::uint32_t>(message.size())); }
  // Arms identification with device_started, then answers it with a universal identity reply whose
  // model byte is the seventh byte.
  void identify(std::uint8_t model) {
    client.on_event(usb::client_event_device_started);
    receive({0xF0, 0x7E, 0x7F, 0x06, 0x02, M, model, 0, 0, 0, 0, 1, 2, 3, 0xF7});
  }
  // Input first, then output, at one rate with 32 bits and two channels: the order and shape the
  // monitor test shows activating the monitor.
  void start_pair(std::uint32_t rate = 48000) {
    client.stream_start(input, in_dir, rate, 32, 2);
    client.stream_start(output, out_dir, rate, 32, 2);
  }

  std::uint64_t rendered = 0;
  recording_sender sender;
  DeviceClientPlugin client{sender};
  usb_test::engine_services services;
  usb_test::ten_ms_engine output{services, pcm(out_dir, 2, 32, 24)};
  usb_test::ten_ms_engine input{services, pcm(in_dir, 2, 32, 24)};
};

TEST(DeviceSysex, BuildersGiveTheExactBytes) {
  // Each builder yields 0xF0, the maker byte, 0x7F, the model, the command, any data bytes and
  // 0xF7, in that order.
  struct row {
    sx::message message;
    bytes expected;
  } rows[] = {
      {sx::universal_identity_request(), {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
      {sx::maker_command(0x49, 0x79), {0xF0, M, 0x7F, 0x49, 0x79, 0xF7}},
      {sx::maker_command(0x48, 0x7B), {0xF0, M, 0x7F, 0x48, 0x7B, 0xF7}},
      {sx::maker_command(0x49, 0x52, {0x7F}), {0xF0, M, 0x7F, 0x49, 0x52, 0x7F, 0xF7}},
      {sx::maker_command(0, 0x7A), {0xF0, M, 0x7F, 0x00, 0x7A, 0xF7}},
      {sx::maker_command(0x49, 0x60, {0x01, 0x7F}), {0xF0, M, 0x7F, 0x49, 0x60, 0x01, 0x7F, 0xF7}},
  };
  // message holds a fixed array plus a length, so only the first length bytes are compared.
  for (const row& r : rows)
    EXPECT_EQ(bytes(r.message.bytes.begin(), r.message.bytes.begin() + r.message.length), r.expected);
  // Indices 0 and 1 and the out-of-range 9 all give mode 1, index 2 gives 2, and index 3 gives 0.
  EXPECT_EQ(sx::monitor_mode_of_index(0), 1u);
  EXPECT_EQ(sx::monitor_mode_of_index(1), 1u);
  EXPECT_EQ(sx::monitor_mode_of_index(2), 2u);
  EXPECT_EQ(sx::monitor_mode_of_index(3), 0u);
  EXPECT_EQ(sx::monitor_mode_of_index(9), 1u);
  EXPECT_EQ(sx::stereo_flag_of_routing(4), 1u);
  EXPECT_EQ(sx::stereo_flag_of_routing(5), 0u);
  // Level 127, the top of the 7-bit range, lands on 128 * 1024 = 131072.
  EXPECT_EQ(sx::target_gain_of_level(0), 0);
  EXPECT_EQ(sx::target_gain_of_level(127), 128 * 1024);
}

// The fixture's init already succeeded; a second init with any other key is refused, yet the
// client stays live.
TEST_F(ClientPlugin, InitAcceptsOnlyTheDriverIdentity) {
  EXPECT_EQ(client.init("another key"), common::status_not_supported);
  EXPECT_TRUE(client.is_live());
}

// Both a universal identity reply and a maker reply with command 0x51 carrying the model must
// identify it, so both run through the same timeline.
TEST_F(ClientPlugin, IdentifiesTheModelAndAsksForItsStatus) {
  struct scenario {
    const char* name;
    bytes reply;
  } scenarios[] = {
      {"identity reply", {0xF0, 0x7E, 0x7F, 0x06, 0x02, M, 0x49, 0, 0, 0, 0, 1, 2, 3, 0xF7}},
      {"model reply", {0xF0, M, 0x7F, 0x49, 0x51, 0x49, 0xF7}},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A fresh sender and client per scenario, so message counts start at zero; only the frame
    // counter is shared, and it is reset below.
    recording_sender local;
    local.frames = &rendered;
    DeviceClientPlugin c(local);
    ASSERT_EQ(c.init(common::driver_id_string), common::status_success);
    rendered = 0;
    c.stream_start(output, out_dir, 44100, 24, 2);  // any output start counts the timers
    c.on_event(usb::client_event_device_started);
    std::vector<std::int32_t> buffer(960);
    const auto run = [&](std::uint64_t frames) {
      for (std::uint64_t done = 0; done < frames; done += 480, rendered += 480) c.render_hook(output, buffer.data(), 480);
    };
    // 200 transfers reach exactly 96000 frames, which is not more than 96000, so nothing is sent
    // yet.
    run(96000);
    EXPECT_TRUE(local.sent.empty()) << "the request goes once more than 96000 frames were rendered";
    // The 201st transfer takes the count to 96480 and sends the identity request, stamped 96000.
    run(480);
    ASSERT_EQ(local.sent.size(), 1u);
    EXPECT_EQ(local.sent[0].message, (bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    // The reply sets the model and sends the status request 0x79 with that model at once, without
    // waiting for a transfer.
    c.sysex_in(s.reply.data(), static_cast<std::uint32_t>(s.reply.size()));
    EXPECT_EQ(c.model(), 0x49);
    ASSERT_EQ(local.sent.size(), 2u);
    EXPECT_EQ(local.sent[1].message, (bytes{0xF0, M, 0x7F, 0x49, 0x79, 0xF7}));
    // replied is 96480 here; of the 201 transfers of run(96480) the last starts at 96480 + 96000
    // and is the first to pass 96000 frames since the reply, so the 0x7B message is stamped
    // exactly 96000 after it.
    const std::uint64_t replied = rendered;
    run(96480);
    ASSERT_EQ(local.sent.size(), 3u);
    EXPECT_EQ(local.sent[2].message, (bytes{0xF0, M, 0x7F, 0x49, 0x7B, 0xF7}));
    EXPECT_EQ(local.sent[2].frame - replied, 96000u) << "in the transfer that passes 96000 frames";
    // A second reply while nothing is pending sends nothing.
    c.sysex_in(s.reply.data(), static_cast<std::uint32_t>(s.reply.size()));
    EXPECT_EQ(local.sent.size(), 3u);
  }
}

// With the model known as 0x48 and the sender cleared of what identification sent, every command
// below carries 0x48.
TEST_F(ClientPlugin, EventsSendTheirCommandsWithTheKnownModel) {
  client.stream_start(output, out_dir, 44100, 24, 2);
  identify(0x48);
  sender.sent.clear();
  // streaming_started sends 0x52 twice at once, first with 0x00 and then with 0x7F, and schedules
  // 0x3A with 0x00.
  client.on_event(usb::client_event_streaming_started);
  EXPECT_EQ(sent_bytes(sender.sent), (bytes{0xF0, M, 0x7F, 0x48, 0x52, 0x00, 0xF7, 0xF0, M, 0x7F, 0x48, 0x52, 0x7F, 0xF7}));
  const std::uint64_t started = rendered;
  // 20 transfers make 9600 frames since the start, not more, so the 0x3A message is still pending;
  // the next transfer sends it, stamped started + 9600.
  render(9600);
  EXPECT_EQ(sent_at({0xF0, M, 0x7F, 0x48, 0x3A, 0x00, 0xF7}), -1);
  render(480);
  EXPECT_EQ(sent_at({0xF0, M, 0x7F, 0x48, 0x3A, 0x00, 0xF7}), static_cast<std::int64_t>(started + 9600));
  sender.sent.clear();
  // These five events together send three messages, 0x3A with 0x7F and then 0x7A twice, checked in
  // that order.
  client.on_event(usb::client_event_streaming_stopping);
  client.on_event(usb::client_event_powering_down);
  client.on_event(usb::client_event_device_stopping);
  client.on_event(usb::client_event_powered_down);
  client.on_event(usb::client_event_streaming_stopped);
  EXPECT_EQ(sent_bytes(sender.sent), (bytes{0xF0, M, 0x7F, 0x48, 0x3A, 0x7F, 0xF7, 0xF0, M, 0x7F, 0x48, 0x7A, 0xF7,
                                             0xF0, M, 0x7F, 0x48, 0x7A, 0xF7}));
}

TEST_F(ClientPlugin, WithTheModelUnknownOnlyTheCommandsWithoutItGoOut) {
  client.stream_start(output, out_dir, 48000, 32, 2);
  client.on_event(usb::client_event_streaming_started);
  client.on_event(usb::client_event_streaming_stopping);
  // 42 transfers, 20160 frames, pass the 9600 frames that delay 0x3A once a model is known, yet
  // nothing goes out: the commands that need a model are dropped, not deferred.
  render(20000);
  EXPECT_TRUE(sender.sent.empty());
  // Powering down still sends 0x7A, with model byte 0, the one command here that goes out without
  // a model.
  client.on_event(usb::client_event_powering_down);
  EXPECT_EQ(sent_bytes(sender.sent), (bytes{0xF0, M, 0x7F, 0x00, 0x7A, 0xF7}));
  // Power-up asks for the identity again; a refused send is not repeated.
  sender.sent.clear();
  sender.accept = false;
  client.on_event(usb::client_event_powered_up);
  // 402 transfers, 192960 frames, pass the 96000-frame timer twice over, yet the refused identity
  // request is recorded only once.
  render(96480 + 96480);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].message, (bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

TEST_F(ClientPlugin, IgnoresMessagesItCannotRead) {
  // A 9-byte 0x7C report for model 0x49 with data 0x02 0x01 0x40; it sets mode 2 and stereo 0
  // although no model has been identified.
  const bytes report9 = {0xF0, M, 0x7F, 0x49, 0x7C, 0x02, 0x01, 0x40, 0xF7};
  const std::vector<bytes> ignored = {
      {0xF0, 0x7E, 0x7F, 0x06, 0x02, M, 0x4A, 0, 0, 0, 0, 1, 2, 3, 0xF7},  // another model
      {0xF0, 0x7E, 0x7F, 0x06, 0x02, M, 0xF7},                           // too short for its model
      {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x11, 0x49, 0, 0xF7},               // another maker
      {0xF0, M, 0x7F, 0x00, 0x7C, 0x02, 0x01, 0x40, 0xF7},               // model byte 0
      {0xF0, M, 0x7F, 0x49, 0x32, 0xF7},                                 // exactly 6 bytes
      {0xF0, M, 0x7F, 0x49, 0x7C, 0x02, 0xF7},                           // a 7-byte report
      {0xF0, M, 0x7F, 0x49, 0x7C, 0x02, 0x01, 0xF7},                     // an 8-byte report
      {0xF0, 0x11, 0x7F, 0x49, 0x7C, 0x02, 0x01, 0x40, 0xF7},            // another maker
      {0xF0, M, 0x7F, 0x49, 0x51, 0x4A, 0xF7},                           // model reply of no model
  };
  // Identification is armed, so an identity reply in the list that was accepted would send a
  // status request; none does.
  client.on_event(usb::client_event_device_started);
  for (const bytes& m : ignored) receive(m);
  // The defaults: no model, mode 0, stereo 1.
  EXPECT_EQ(client.model(), 0);
  EXPECT_EQ(client.reported_settings().mode, 0u);
  EXPECT_EQ(client.reported_settings().stereo, 1u);
  EXPECT_TRUE(sender.sent.empty());
  receive(report9);
  EXPECT_EQ(client.reported_settings().mode, 2u);
  EXPECT_EQ(client.reported_settings().stereo, 0u);
  // Commands 0x30 and 0x31 from the device change mode and stereo one at a time: 0x30 with 3 gives
  // mode 0, and 0x31 with 0 gives stereo 1.
  receive({0xF0, M, 0x7F, 0x49, 0x30, 0x03, 0xF7});
  receive({0xF0, M, 0x7F, 0x49, 0x31, 0x00, 0xF7});
  EXPECT_EQ(client.reported_settings().mode, 0u);
  EXPECT_EQ(client.reported_settings().stereo, 1u);
  EXPECT_EQ(client.model(), 0) << "reports do not identify";
}

// In these rows the monitor runs for one stereo input and one stereo output started back to back
// at 48000 or 44100 Hz; two outputs, 96000 Hz, a later mono start, or a mono start between them
// leave it off.
TEST_F(ClientPlugin, TheMonitorRunsOnlyForAMonitorablePairStartedOneAfterTheOther) {
  usb_test::base_engine second_output{services, pcm(out_dir, 2, 32, 24)};
  usb_test::base_engine mono{services, pcm(out_dir, 1, 32, 24)};
  struct row {
    const char* name;
    std::vector<std::pair<usb_test::base_engine*, std::uint32_t>> starts;  // engine, rate
    bool active;
  } rows[] = {
      {"input then output", {{&input, 48000}, {&output, 48000}}, true},
      {"output then input", {{&output, 44100}, {&input, 44100}}, true},
      {"output then output", {{&output, 48000}, {&second_output, 48000}}, false},
      {"at 96000 Hz", {{&input, 96000}, {&output, 96000}}, false},
      {"a later start ends it", {{&input, 48000}, {&output, 48000}, {&mono, 48000}}, false},
      {"a mono start between", {{&input, 48000}, {&mono, 48000}, {&output, 48000}}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row reuses the one client and begins with streaming_starting; the expected state
    // follows from the starts of that row alone.
    client.on_event(usb::client_event_streaming_starting);
    for (auto [engine, rate] : r.starts) {
      usb::format_record format;
      // Each engine reports its own direction and channel count, so the mono engine is started
      // with one channel.
      engine->get_format(format);
      client.stream_start(*engine, format.direction, rate, 32, format.channels);
    }
    EXPECT_EQ(client.monitor_active(), r.active);
  }
}

TEST_F(ClientPlugin, OnlyTheActivatingPairIsTouchedAndOnlyTheFirstOutputCountsTime) {
  usb_test::base_engine mono{services, pcm(out_dir, 1, 32, 24)};
  client.on_event(usb::client_event_streaming_starting);
  client.stream_start(mono, out_dir, 48000, 32, 1);  // starts first: it counts the timers
  // The pair starts after the mono engine and still activates the monitor, though neither of its
  // engines started first.
  start_pair();
  ASSERT_TRUE(client.monitor_active());
  // device_started arms the identity request, due once the counted frames pass 96000.
  client.on_event(usb::client_event_device_started);
  // Feed loud audio through the pair: the mono engine's buffer stays as it was.
  std::vector<std::int32_t> captured(960, 0x10000000), out(960, 0), mono_buffer(480, 0x1234);
  for (int i = 0; i < 400; ++i) {
    client.capture_hook(input, captured.data(), 480);
    client.render_hook(output, out.data(), 480);
    client.render_hook(mono, mono_buffer.data(), 480);
    if (i < 200) {
      EXPECT_TRUE(sender.sent.empty()) << "the timer counts one engine's frames, " << i;
    }
  }
  // The monitor mixes only into the pair's output, so all 480 samples of the mono engine keep
  // 0x1234.
  EXPECT_EQ(std::count(mono_buffer.begin(), mono_buffer.end(), 0x1234), 480);
  ASSERT_EQ(sender.sent.size(), 1u) << "the identity request, once";
  EXPECT_EQ(sender.sent[0].message, (bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

// The gated mono mode, bit for bit: right input alone, faded, left alone.
TEST(ClientMonitor, GatedMonoFollowsItsThreeBranches) {
  usb::client_monitor monitor;
  usb::clip_led_change leds[2];
  // Mode 0 with stereo 1; one monitor runs every row, so the peak it tracks carries over from row
  // to row.
  const usb::monitor_settings gated{0, 1};
  // Row 3 traced: c = -(0x100000 >> 4) = -65536, 70000000 >> 7 = 546875 and c >> 7 = -512, so c +
  // 547387 * 46 = 25114266.
  struct row {
    std::int32_t l, r, out;
  } rows[] = {
      {1000, 0x100000, -0x10000},  // peak low: -(r >> 4)
      {-0x10000, -0x100000, 0x10000},
      {70000000, 0x100000, 25114266},  // fade 46: c + ((l >> 7) - (c >> 7)) * 46
      {100000000, 0x100000, 100000000},  // above the high peak: the left input
  };
  for (const row& r : rows) {
    std::int32_t frame[2] = {r.l, r.r};
    // capture rewrites the frame in place, with the same value on both channels.
    monitor.capture(frame, 1, gated, leds);
    EXPECT_EQ(frame[0], r.out) << r.l;
    EXPECT_EQ(frame[1], r.out) << r.l;
  }
  // The peak decays by 1/4096 per frame above the high peak: a long quiet
  // left input brings back -1/16 of the right input, inverted.
  std::vector<std::int32_t> quiet(2 * 48000);
  // Only the odd, right-channel slots are set; the left stays 0.
  for (std::size_t i = 0; i < quiet.size(); i += 2) quiet[i + 1] = 0x200000;
  monitor.capture(quiet.data(), 48000, gated, leds);
  // -(0x200000 >> 4) is -0x20000.
  EXPECT_EQ(quiet[quiet.size() - 2], -0x20000);
  EXPECT_EQ(quiet[quiet.size() - 1], -0x20000);
}

TEST(ClientMonitor, ModesOneAndTwoCopyOrSumIntoTheRingAndMixWithTheSettledGain) {
  constexpr std::int32_t l = 0x400000, r = 0x200000;
  for (std::uint32_t stereo : {1u, 0u}) {
    SCOPED_TRACE(stereo ? "stereo" : "summed");
    usb::client_monitor monitor;
    usb::clip_led_change leds[2];
    // reserve(64) and set_depth(0) prepare the ring before any capture; each round captures two
    // frames and renders two.
    monitor.reserve(64);
    monitor.set_depth(0);
    monitor.set_target_gain(128 * 1024);
    EXPECT_EQ(monitor.target_gain(), 128 * 1024 + 0x3FFF) << "raised so that the glide reaches the level";
    std::vector<std::int32_t> captured(4), out(4);
    for (int i = 0; i < 20000; ++i) {
      captured = {l, r, l, r};
      monitor.capture(captured.data(), 2, {1, stereo}, leds);
      EXPECT_EQ(captured[0], l) << "modes 1 and 2 leave the capture alone";
      // Output starts at zero each round, so the rendered value is the monitor's mix alone.
      out.assign(4, 0);
      monitor.render(out.data(), 2);
    }
    // Once settled the gain lies between 0x20000 and 0x23FFF. At exactly 0x20000 the stereo left
    // gives 2 * (128 * (0x400000 >> 8)) = 2 * 128 * 16384 = 0x400000, the input itself; summed
    // mode feeds (l >> 1) + (r >> 1) = 0x300000 to both channels.
    const std::int32_t gain = monitor.current_gain();
    EXPECT_GE(gain, 0x20000);
    EXPECT_LE(gain, 0x23FFF);
    const std::int32_t left = stereo ? l : (l >> 1) + (r >> 1);
    const std::int32_t right = stereo ? r : (l >> 1) + (r >> 1);
    EXPECT_EQ(out[0], 2 * ((gain >> 10) * (left >> 8)));
    EXPECT_EQ(out[1], 2 * ((gain >> 10) * (right >> 8)));
  }
}

TEST(ClientMonitor, FullScaleInputAndOutputClampWithoutWrapping) {
  usb::client_monitor monitor;
  usb::clip_led_change leds[2];
  monitor.reserve(64);
  monitor.set_depth(0);
  monitor.set_target_gain(128 * 1024);
  std::vector<std::int32_t> out(2 * 5, INT32_MAX), captured(2 * 5, INT32_MAX);
  // A render before any capture, into an output already at full scale.
  monitor.render(out.data(), 5);
  // Let the gain settle with silent input first.
  std::vector<std::int32_t> zero(2 * 5, 0);
  // 200000 transfers of 5 frames, a million frames of silent input, let the gain glide up to its
  // target.
  for (int i = 0; i < 200000; ++i) {
    std::fill(zero.begin(), zero.end(), 0);
    monitor.capture(zero.data(), 5, {1, 1}, leds);
    std::fill(out.begin(), out.end(), 0);
    monitor.render(out.data(), 5);
  }
  EXPECT_GE(monitor.current_gain(), 0x20000);
  EXPECT_LE(monitor.current_gain(), 0x23FFF);
  // Full-scale input mixed into full-scale output must saturate near INT32_MAX, where a wrapping
  // sum would turn negative; both buffers are refilled each round because capture and render write
  // them.
  for (int i = 0; i < 4; ++i) {
    std::fill(captured.begin(), captured.end(), INT32_MAX);
    monitor.capture(captured.data(), 5, {1, 1}, leds);
    std::fill(out.begin(), out.end(), INT32_MAX);
    monitor.render(out.data(), 5);
    for (std::int32_t y : out) EXPECT_GT(y, 0x7FFFFFF0) << "no wrap to the opposite sign";
  }
}

TEST(ClientMonitor, LevelZeroRampsTheGainDownToSilence) {
  usb::client_monitor monitor;
  usb::clip_led_change leds[2];
  monitor.reserve(64);
  monitor.set_depth(0);
  monitor.set_target_gain(128 * 1024);
  std::vector<std::int32_t> buffer(2 * 48);
  const auto run = [&](int transfers) {
    for (int i = 0; i < transfers; ++i) {
      monitor.capture(buffer.data(), 48, {1, 1}, leds);
      monitor.render(buffer.data(), 48);
    }
  };
  // 2000 transfers of 48 frames, 96000 frames, bring the gain above 0x1F000.
  run(2000);
  const std::int32_t settled = monitor.current_gain();
  EXPECT_GT(settled, 0x1F000);
  monitor.set_target_gain(0);
  // After 480 more frames the gain has fallen by less than half; 3000 further transfers, 144000
  // frames, take it to exactly 0.
  run(10);
  EXPECT_GT(monitor.current_gain(), settled / 2) << "a glide over tens of thousands of samples";
  run(3000);
  EXPECT_EQ(monitor.current_gain(), 0);
}

TEST_F(ClientPlugin, AClippingSampleLightsItsLedOnceUntil960QuietFrames) {
  client.on_event(usb::client_event_device_started);
  receive({0xF0, 0x7E, 0x7F, 0x06, 0x02, M, 0x49, 0, 0, 0, 0, 1, 2, 3, 0xF7});
  receive({0xF0, M, 0x7F, 0x49, 0x30, 0x00, 0xF7});  // mode 1: both inputs tested
  start_pair();
  sender.sent.clear();
  // Stereo blocks of 48 frames; sample 11 is the right channel of frame 5. Each transfer renders
  // the output first, then captures the block with that one sample set.
  std::vector<std::int32_t> block(2 * 48, 0), out(2 * 48, 0);
  const auto transfer = [&](std::int32_t right) {
    std::fill(block.begin(), block.end(), 0);
    block[11] = right;
    client.render_hook(output, out.data(), 48);
    client.capture_hook(input, block.data(), 48);
  };
  const bytes on = {0xF0, M, 0x7F, 0x49, 0x60, 0x01, 0x7F, 0xF7};
  const bytes off = {0xF0, M, 0x7F, 0x49, 0x60, 0x01, 0x00, 0xF7};
  // The negative full-scale sample lights the LED; the positive one in the next transfer finds it
  // already lit.
  transfer(-0x7FFFFFFF);
  transfer(0x7FFFFFFF);  // held: not sent again
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].message, on);
  // 19 quiet transfers, 912 frames, keep it lit; the twentieth makes 960 and sends the off message
  // once.
  for (int quiet = 1; quiet < 20; ++quiet) transfer(0);
  EXPECT_EQ(sender.sent.size(), 1u) << "still held after 912 quiet frames";
  transfer(0);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].message, off);
  transfer(0x5A9DF7AB);  // at the threshold, not above it
  EXPECT_EQ(sender.sent.size(), 2u);
}

TEST_F(ClientPlugin, TheRingIsReservedAtPassiveLevelNeverOnTheCompletionPathAndNeverLeaks) {
  // The pool balance before the client exists; the inner scope destroys the client, so the last
  // check sees all its storage returned.
  const std::int64_t outstanding = platform::kernel::pool_outstanding();
  {
    recording_sender local;
    DeviceClientPlugin c(local);
    ASSERT_EQ(c.init(common::driver_id_string), common::status_success);
    // The descriptor depth is set before the pair starts; allocations is read after both starts,
    // and the hooks must never move it.
    c.configure(usb::client_config_max_descriptors, 4);
    c.stream_start(input, in_dir, 48000, 32, 2);
    c.stream_start(output, out_dir, 48000, 32, 2);
    const std::uint64_t allocations = platform::kernel::pool_allocation_count();
    // 1200 samples fit the 600-frame stereo blocks; render and capture share the one buffer.
    std::vector<std::int32_t> buffer(2 * 600);
    const auto run = [&](std::uint32_t frames, int transfers) {
      for (int i = 0; i < transfers; ++i) {
        c.render_hook(output, buffer.data(), frames);
        c.capture_hook(input, buffer.data(), frames);
      }
    };
    run(480, 10);
    ASSERT_TRUE(c.monitor().ring_valid());
    run(480, 100);
    run(479, 100);  // within two frames of the expected length
    // A new activation of the pair with the same lengths, then shorter
    // blocks: the reserved storage serves both.
    c.stream_start(input, in_dir, 48000, 32, 2);
    c.stream_start(output, out_dir, 48000, 32, 2);
    run(480, 10);
    EXPECT_TRUE(c.monitor().ring_valid());
    // 441-frame blocks are shorter than 480 and fit the storage already reserved.
    run(441, 5);
    EXPECT_TRUE(c.monitor().ring_valid());
    EXPECT_EQ(platform::kernel::pool_allocation_count(), allocations) << "no allocation from the hooks";

    // A deeper ring is reserved by the configuration call itself.
    c.configure(usb::client_config_max_descriptors, 8);
    // configure itself allocates for depth 8, so the count grows there and must then stay fixed
    // through the hooks that follow.
    const std::uint64_t after_configure = platform::kernel::pool_allocation_count();
    EXPECT_GT(after_configure, allocations);
    run(480, 10);
    EXPECT_TRUE(c.monitor().ring_valid());
    // A block beyond what any transfer of these engines carries leaves the
    // monitor silent rather than allocate.
    run(600, 5);
    EXPECT_FALSE(c.monitor().ring_valid());
    // Back at 480 frames the ring is valid again, from the same storage.
    run(480, 5);
    EXPECT_TRUE(c.monitor().ring_valid());
    EXPECT_EQ(platform::kernel::pool_allocation_count(), after_configure);
  }
  EXPECT_EQ(platform::kernel::pool_outstanding(), outstanding);
}

// Events, the MIDI worker's input and the completion work item's hooks at
// once: the timers and the identification keep their state.
TEST_F(ClientPlugin, EventsInputAndHooksFromTheirOwnThreads) {
  start_pair();
  std::atomic<bool> stop{false};
  // The MIDI thread repeats an identity reply for model 0x48 and a 0x32 message until stopped,
  // while the events thread keeps sending powered_up, which asks for the identity again.
  std::thread midi([&] {
    const bytes reply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, M, 0x48, 0, 0, 0, 0, 1, 2, 3, 0xF7};
    const bytes level = {0xF0, M, 0x7F, 0x48, 0x32, 0x40, 0xF7};
    while (!stop) {
      client.sysex_in(reply.data(), static_cast<std::uint32_t>(reply.size()));
      client.sysex_in(level.data(), static_cast<std::uint32_t>(level.size()));
    }
  });
  std::thread events([&] {
    for (int i = 0; i < 2000; ++i) {
      client.on_event(usb::client_event_powered_up);
      client.on_event(usb::client_event_streaming_started);
    }
  });
  std::vector<std::int32_t> captured(96), out(96);
  // Meanwhile this thread runs both hooks for 20000 stereo transfers of 48 frames.
  for (int i = 0; i < 20000; ++i) {
    client.capture_hook(input, captured.data(), 48);
    client.render_hook(output, out.data(), 48);
  }
  // The events thread finishes first and only then is the MIDI thread stopped, so replies keep
  // arriving after the last powered_up and the model must end as 0x48.
  events.join();
  stop = true;
  midi.join();
  EXPECT_EQ(client.model(), 0x48);
}

}  // namespace
