// The in-driver device client end to end on the simulated machine, with
// "disable_rukrnlap" 0 and a simulated P3.4e in virtual time: the
// identification after 96000 output frames, the interface's status report
// taking effect, the monitored input in what the interface receives, the
// clip LEDs, a staged reset's and a power-down's messages, and the rate at
// which the monitor stays off.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/control_request.h"
#include "common/package_constants.h"
#include "common/records.h"
#include "platform/ks/ks.h"
#include "sim/audio_source.h"
#include "sim/usb_midi.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/usb_machine.h"
#include "usb/device_client_plugin.h"

namespace usb_test {
namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t model = 0x49;  // 'I': the P3.4e
constexpr std::uint32_t wire_mask = 0xFFFFFF00u;

bytes maker(std::uint8_t command, std::initializer_list<std::uint8_t> data = {}) {
  bytes m{0xF0, common::midi_manufacturer_byte, 0x7F, model, command};
  m.insert(m.end(), data.begin(), data.end());
  m.push_back(0xF7);
  return m;
}
const bytes identity_request{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// The interface's input: one constant value per channel, changed at will.
class constant_source final : public sim::audio_source {
 public:
  void fill(std::int32_t* samples, std::uint32_t frames, std::uint32_t channels, std::uint32_t) override {
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t ch = 0; ch < channels; ++ch) samples[f * channels + ch] = ch < 2 ? value[ch].load() : 0;
  }
  std::atomic<std::int32_t> value[2] = {0, 0};
};

class DeviceClientEndToEnd : public UsbMachineTest {
 protected:
  void plug_interface(std::uint32_t rate) {
    preset_parameter("disable_rukrnlap", 0);
    preset_parameter("def_sr", rate);
    sim::interface_options options = sim::interface_options::for_model(sim::interface_model::p34e);
    options.with_rates({44100, 48000, 96000});
    plug(options);
    ASSERT_TRUE(machine->device_started(instance));
    auto owned = std::make_unique<constant_source>();
    source = owned.get();
    interface->set_input_source(std::move(owned));
  }
  usb::DeviceClientPlugin* client() const {
    return device() ? dynamic_cast<usb::DeviceClientPlugin*>(device()->device_client()) : nullptr;
  }
  // Steps the clock until the interface has received `count` system-
  // exclusive messages in all, at most `ms`; notes the bus frame at which
  // each new one arrived.
  bool run_until_messages(std::size_t count, std::uint32_t ms) {
    for (std::uint32_t i = 0; i <= ms; ++i) {
      const std::size_t received = interface->received_sysex().size();
      while (arrivals.size() < received) arrivals.push_back(bus->current_frame());
      if (received >= count) return true;
      if (i < ms) run_settled_ms(1);
    }
    return false;
  }
  std::vector<bytes> messages_from(std::size_t first) const {
    const auto all = interface->received_sysex();
    return first < all.size() ? std::vector<bytes>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end())
                              : std::vector<bytes>{};
  }
  // The bus frame of the first output packet after `frame`, stepping the
  // clock until one went out (0: none within 500 ms).
  std::uint32_t first_output_after(std::uint32_t frame) {
    for (int i = 0; i < 500; ++i) {
      for (std::uint32_t f : output_frames())
        if (f > frame) return f;
      run_settled_ms(1);
    }
    return 0;
  }
  // Identification and the status report, with the interface's controls as
  // they are now; answers the frame of the output's first packet.
  std::uint32_t identify() {
    const std::uint32_t first_output = first_output_after(0);
    EXPECT_TRUE(run_until_messages(3, 4500));
    return first_output;
  }

  constant_source* source = nullptr;
  std::vector<std::uint32_t> arrivals;  // bus frame of each received message
};

TEST_F(DeviceClientEndToEnd, IdentificationStatusReportAndMonitor) {
  plug_interface(48000);
  ASSERT_NE(client(), nullptr);
  interface->perform({sim::script_action_kind::setting, 0, 0});   // monitor mode index 0: stereo
  interface->perform({sim::script_action_kind::setting, 1, 0});   // routing bit 0 clear: stereo flag 1
  interface->perform({sim::script_action_kind::setting, 2, 127}); // level 127: unity
  source->value[0] = 0x12345600;
  source->value[1] = -0x0ABCDE00;
  const std::uint32_t first_output = first_output_after(0);
  ASSERT_NE(first_output, 0u);

  // The identity request once 96000 output frames (2 s) have gone out.
  ASSERT_TRUE(run_until_messages(1, 2500));
  EXPECT_EQ(messages_from(0), std::vector<bytes>{identity_request});
  const std::uint32_t identify_ms = arrivals[0] - first_output;
  EXPECT_GE(identify_ms, 2000u);
  EXPECT_LE(identify_ms, 2050u);
  // The interface's reply names the model: 0x79 at once, 0x7B 96000
  // frames later.
  ASSERT_TRUE(run_until_messages(3, 2500));
  EXPECT_EQ(messages_from(1), (std::vector<bytes>{maker(0x79), maker(0x7B)}));
  EXPECT_LE(arrivals[1] - arrivals[0], 20u);
  EXPECT_GE(arrivals[2] - arrivals[1], 2000u);
  EXPECT_LE(arrivals[2] - arrivals[1], 2050u);
  EXPECT_TRUE(interface->host().identified);
  EXPECT_EQ(client()->model(), model);

  // The report (mode index 0, routing 0, level 127) takes effect: stereo
  // monitoring at unity gain, the input mixed into the silent output.
  run_settled_ms(600);
  EXPECT_EQ(client()->reported_settings().mode, 1u);
  EXPECT_EQ(client()->reported_settings().stereo, 1u);
  EXPECT_TRUE(client()->monitor_active());
  const std::int32_t gain = client()->monitor().current_gain();
  EXPECT_EQ(gain, 128 * 1024);
  interface->clear_captured_output();
  run_settled_ms(50);
  const std::vector<std::int32_t> out = interface->captured_output();
  ASSERT_GE(out.size(), 2000u);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const std::int32_t x = source->value[ch];
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(2 * (gain >> 10) * (x >> 8)) & wire_mask);
    for (std::size_t i = ch; i < out.size(); i += 2) ASSERT_EQ(out[i], expected) << "channel " << ch << " sample " << i;
  }
  EXPECT_TRUE(violations.take().empty());
}

TEST_F(DeviceClientEndToEnd, ClipLedsResetAndPowerDown) {
  plug_interface(48000);
  identify();
  ASSERT_EQ(client()->model(), model);
  std::size_t seen = interface->received_sysex().size();
  const bytes packets_before = interface->received_midi_packets();

  // A clipping right input lights its LED once; 960 quiet frames later
  // (20 ms at 48000 Hz) it goes off.
  source->value[1] = 0x7FFFFF00;
  run_settled_ms(30);
  source->value[1] = 0x100;
  ASSERT_TRUE(run_until_messages(seen + 2, 200));
  EXPECT_EQ(messages_from(seen), (std::vector<bytes>{maker(0x60, {0x01, 0x7F}), maker(0x60, {0x01, 0x00})}));
  EXPECT_GE(arrivals[seen + 1] - arrivals[seen], 20u);
  bytes expected_packets = packets_before;
  for (const bytes& m : messages_from(seen))
    for (const sim::midi_packet& p : sim::pack_midi_message(0, m)) expected_packets.insert(expected_packets.end(), p.begin(), p.end());
  EXPECT_EQ(interface->received_midi_packets(), expected_packets);
  EXPECT_EQ(interface->host().clip_leds[1], 0);
  seen = interface->received_sysex().size();

  // A staged reset from an application: 3A 7F as it stops, 52 00 and 52 7F
  // as it starts again, 3A 00 9601 frames (about 200 ms) after.
  private_channel channel(filter_path("WAVEOUT01"));
  ASSERT_EQ(channel.open_session(), 0u);
  for (std::uint32_t stage : {1u, 2u, 3u}) {
    common::reset_request request{common::reset_op_run_stage, stage};
    ASSERT_EQ(channel.request(common::ctrl_reset, request), 0u) << stage;
  }
  ASSERT_TRUE(run_until_messages(seen + 3, 100));
  const std::uint32_t restarted = first_output_after(arrivals[seen + 2]);
  ASSERT_TRUE(run_until_messages(seen + 4, 400));
  EXPECT_EQ(messages_from(seen), (std::vector<bytes>{maker(0x3A, {0x7F}), maker(0x52, {0x00}), maker(0x52, {0x7F}),
                                                     maker(0x3A, {0x00})}));
  // Counted in output frames from the restarted output's first transfer.
  EXPECT_GE(arrivals[seen + 3] - restarted, 200u);
  EXPECT_LE(arrivals[seen + 3] - restarted, 230u);
  EXPECT_EQ(interface->host().stream_stop, 0);
  EXPECT_EQ(interface->host().streaming, 0x7F);
  seen = interface->received_sysex().size();

  // A power-down announces itself with 7A.
  machine->set_device_power(instance, ks::device_power_state::d3);
  ASSERT_TRUE(run_until_messages(seen + 1, 100));
  EXPECT_EQ(messages_from(seen).front(), maker(0x7A));
  EXPECT_TRUE(interface->host().powered_down);
  machine->set_device_power(instance, ks::device_power_state::d0);
}

TEST_F(DeviceClientEndToEnd, At96000HzTheMonitorAndTheClipLedsStayOff) {
  plug_interface(96000);
  interface->perform({sim::script_action_kind::setting, 2, 127});
  source->value[0] = 0x7FFFFF00;
  source->value[1] = 0x7FFFFF00;
  identify();
  EXPECT_EQ(client()->model(), model);
  run_settled_ms(200);
  EXPECT_FALSE(client()->monitor_active());
  for (const bytes& m : interface->received_sysex()) EXPECT_NE(m.size() > 4 ? m[4] : 0, 0x60);
  // Nothing reaches the output: no application plays.
  interface->clear_captured_output();
  run_settled_ms(20);
  for (std::int32_t sample : interface->captured_output()) ASSERT_EQ(sample, 0);
}

}  // namespace
}  // namespace usb_test
