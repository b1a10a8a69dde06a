// The driver's private requests end to end: an application opens a session
// on WAVEOUT01 and asks through the real DeviceIoControl path for the
// device's information, its USB identity, latencies, buffer limits and
// streaming status, changes the rate with a staged reset, and meets a
// surprise removal while a pin runs; two applications share the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/hardware_id.h"
#include "common/records.h"
#include "common/sample_rates.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

using namespace common;

// Adds a private channel on the WAVEOUT01 filter to the machine fixture; TearDown closes it before
// the base teardown, so the session's handle is gone before the machine goes.
class DeviceIo : public UsbMachineTest {
 protected:
  void plug_with_session(const sim::interface_options& options = {}) {
    plug_looped(options);
    // A fatal assertion inside plug_looped ends only that helper, so it is checked here before a
    // channel is opened on a filter path that may not exist.
    if (HasFatalFailure()) return;
    channel = std::make_unique<private_channel>(filter_path("WAVEOUT01"));
    ASSERT_EQ(channel->opened, 0u);
    ASSERT_EQ(channel->open_session(), 0u);
  }
  void TearDown() override {
    channel.reset();
    UsbMachineTest::TearDown();
  }

  std::unique_ptr<private_channel> channel;
};

TEST_F(DeviceIo, DeviceAndUsbInformation) {
  struct info_case {
    const char* name;
    bool serial;
    const char* serial_text;
  };
  // Without a serial number the device reports a text built from its identity instead; the
  // expected one begins with the vendor and product ids, f1e7 and 0390, in hex.
  for (const info_case& c : {info_case{"with a serial number", true, "YL000001"},
                             info_case{"without one: the ids and release", false, "f1e7039001000000"}}) {
    SCOPED_TRACE(c.name);
    sim::interface_options options;
    options.serial_number = c.serial;
    plug_with_session(options);

    device_info info{};
    ASSERT_EQ(channel->request(ctrl_device_info, info), 0u);
    EXPECT_EQ(info.kind, engine_kind_audio);
    EXPECT_EQ(info.output_channels, 2u);
    EXPECT_EQ(info.rate_mask, rate_bit_44100 | rate_bit_48000);
    EXPECT_STREQ(info.hardware_id, usb_hardware_id_text(0xF1E7, 0x0390).data());
    EXPECT_STREQ(info.product_name, "M9v");
    EXPECT_STREQ(info.serial_number, c.serial_text);
    EXPECT_STREQ(info.manufacturer, "Yelt");

    device_info_ex extended{};
    ASSERT_EQ(channel->request(ctrl_device_info_ex, extended), 0u);
    EXPECT_EQ(extended.bus, bus_usb);
    EXPECT_EQ(extended.flags, 6u);

    device_info_usb identity{};
    // A nonzero marker in the pad byte shows whether the driver writes over a byte it has no value
    // for.
    identity.pad = 0x5A;
    ASSERT_EQ(channel->request(ctrl_usb_info, identity), 0u);
    EXPECT_EQ(identity.vendor_id, 0xF1E7);
    EXPECT_EQ(identity.product_id, 0x0390);
    EXPECT_EQ(identity.device_release, 0x0100);
    EXPECT_EQ(identity.configuration_count, 1);
    EXPECT_EQ(identity.pad, 0x5A) << "the pad byte keeps what the caller sent";

    // Each case needs a fresh machine with its own interface options, so the channel goes first
    // and the fixture is torn down and set up again by hand; the framework's own TearDown clears
    // the last one.
    channel.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(DeviceIo, AnInterfaceThatFailsToStartLeavesNoDeviceBehind) {
  sim::interface_options options;
  // An interface with no configuration cannot start: the device node stays present but unstarted,
  // and neither a device object nor a WAVEOUT01 path may remain.
  options.has_configuration = false;
  plug(options);
  EXPECT_TRUE(machine->device_present(instance));
  EXPECT_FALSE(machine->device_started(instance));
  EXPECT_EQ(device(), nullptr) << "the device went with its failed start";
  EXPECT_TRUE(filter_path("WAVEOUT01").empty());
}

TEST_F(DeviceIo, LatenciesLimitsAndAdvancingStreamingStatus) {
  // Both are set before plugging so the device starts with them; three descriptors of ten 1 ms
  // packets give 30 ms of output latency, 3 × 10 × 44100 / 1000 = 1323 at 44100 Hz.
  preset_parameter("max_descriptors", 3);
  preset_parameter("isoch_packets_per_descriptor", 10);
  plug_with_session();

  latency_info_t latencies{};
  ASSERT_EQ(channel->request(ctrl_latencies, latencies), 0u);
  EXPECT_EQ(latencies.input_latency, 0u);
  EXPECT_EQ(latencies.output_latency, 3u * 10 * 44100 / 1000);
  EXPECT_EQ(latencies.extra_input_latency, 66u);
  EXPECT_EQ(latencies.extra_output_latency, 66u);

  // Only the rate bit is an input; at 44100 Hz the answer is a minimum of 44 (44100 / 1000,
  // rounded down), a preferred 441 (10 ms) and a maximum of 1764 (40 ms).
  buffer_limits_request limits{rate_bit_44100, 0, 0, 0, 0};
  ASSERT_EQ(channel->request(ctrl_buffer_limits, limits), 0u);
  EXPECT_EQ(limits.granularity, 1u);
  EXPECT_EQ(limits.minimum, 44u);
  EXPECT_EQ(limits.maximum, 1764u);
  EXPECT_EQ(limits.preferred, 441u);

  run_ms(200);
  streaming_status_t first{}, later{};
  ASSERT_EQ(channel->request(ctrl_streaming_status, first), 0u);
  run_ms(100);
  ASSERT_EQ(channel->request(ctrl_streaming_status, later), 0u);
  std::vector<std::uint32_t> directions;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(first.entries[i].valid, 1u);
    ASSERT_EQ(later.entries[i].valid, 1u);
    EXPECT_EQ(later.entries[i].direction, first.entries[i].direction);
    EXPECT_EQ(later.entries[i].stream_position - first.entries[i].stream_position, 100u * 10000)
        << "100 ms of frames";
    EXPECT_EQ(later.entries[i].transfer_count - first.entries[i].transfer_count, 10u) << "10 ms transfers";
    directions.push_back(first.entries[i].direction);
  }
  // Sorting frees the check from the entries' order, but the expected list then has to be
  // ascending, so it relies on format_direction_output being below format_direction_input.
  std::sort(directions.begin(), directions.end());
  EXPECT_EQ(directions, (std::vector<std::uint32_t>{usb::format_direction_output, usb::format_direction_input}));
  EXPECT_EQ(later.entries[2].valid, 0u);
}

TEST_F(DeviceIo, ARateChangeRunsAStagedResetAndStreamsAt48000) {
  plug_with_session();
  samplerate_request rate{samplerate_op_set, 48000};
  // Setting the rate only stages it and answers that a reset is needed; the interface's rate
  // requests are counted here as the baseline for those the reset sends.
  ASSERT_EQ(channel->request(ctrl_samplerate, rate), error_reset_needed);
  const std::size_t before = interface->rate_requests().size();
  // The reset runs as stages 1, 2 and 3 in that order, each a separate request that must succeed.
  for (std::uint32_t stage = 1; stage <= 3; ++stage) {
    reset_request request{reset_op_run_stage, stage};
    ASSERT_EQ(channel->request(ctrl_reset, request), 0u) << stage;
  }
  // Then, and only then, the interface was told 48000 on both endpoints.
  std::vector<std::uint8_t> endpoints;
  const std::vector<sim::rate_request> requests = interface->rate_requests();
  // Exactly two new requests: one per endpoint, each asking 48000.
  ASSERT_EQ(requests.size(), before + 2);
  for (std::size_t i = before; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rate, 48000u);
    endpoints.push_back(requests[i].endpoint);
  }
  // Sorted, the endpoints must match a list that names the output endpoint first, so this relies
  // on the output endpoint's number being the lower.
  std::sort(endpoints.begin(), endpoints.end());
  EXPECT_EQ(endpoints, (std::vector<std::uint8_t>{sim::interface_layout::output_endpoint,
                                                  sim::interface_layout::input_endpoint}));
  samplerate_request asked{samplerate_op_get, 0};
  ASSERT_EQ(channel->request(ctrl_samplerate, asked), 0u);
  EXPECT_EQ(asked.value, 48000u);

  // The stream runs at 48000: 48 frames a packet, and an application plays
  // and records at that rate.
  clear_output_packets();
  // The packet log is cleared first, so only packets sent at the new rate are counted; each must
  // hold 48 frames, 1 ms at 48000, of 6 bytes.
  run_ms(150);
  const std::vector<std::uint32_t> packets = output_packets();
  ASSERT_GE(packets.size(), 40u);
  EXPECT_TRUE(std::all_of(packets.begin(), packets.end(), [](std::uint32_t length) { return length == 48u * 6; }));
  user::ks_client player, recorder;
  ASSERT_EQ(open_wave_pin(player, filter_path("WAVEOUT01"), render_pin, 48000), 0u);
  ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, 48000), 0u);
  // 960 frames is 20 ms at 48000, so the signal is 30 such blocks, played on WAVEOUT01 and
  // recorded from WAVEIN01.
  const std::vector<std::int32_t> signal = test_signal(960 * 30, 48);
  std::vector<std::int32_t> recorded;
  ASSERT_EQ(play_and_record(player, recorder, signal, 960, 20, recorded), 0u);
  EXPECT_TRUE(holds_signal(recorded, signal, 0xFFFFFF00u));
}

TEST_F(DeviceIo, TwoApplicationsOnOneOutputAreHeardTogether) {
  // Sharing is enabled before plugging, so that a second render pin on the same filter can open.
  preset_parameter("device_sharing", 1);
  plug_with_session();
  user::ks_client first, second;
  ASSERT_EQ(open_wave_pin(first, filter_path("WAVEOUT01"), render_pin, 44100), 0u);
  ASSERT_EQ(open_wave_pin(second, filter_path("WAVEOUT01"), render_pin, 44100), 0u);
  // Quarter-scale signals, so that their sum never saturates; both queued
  // before either runs, so that they start on the same transfer.
  std::vector<std::int32_t> a = test_signal(882 * 40, 1), b = test_signal(882 * 40, 2);
  for (auto* signal : {&a, &b})
    for (auto& sample : *signal) sample /= 4;
  std::vector<std::uint64_t> played_a, played_b;
  for (user::ks_client* client : {&first, &second}) {
    // Both pins go from acquire to pause, so buffers can be queued on each while neither runs.
    ASSERT_EQ(client->set_state(ks::ks_state::acquire), 0u);
    ASSERT_EQ(client->set_state(ks::ks_state::pause), 0u);
  }
  ASSERT_EQ(push_samples(first, a, 882, 4, played_a), 0u);
  ASSERT_EQ(push_samples(second, b, 882, 4, played_b), 0u);
  ASSERT_EQ(first.set_state(ks::ks_state::run), 0u);
  ASSERT_EQ(second.set_state(ks::ks_state::run), 0u);
  std::vector<std::int32_t> ignored;
  ASSERT_EQ(collect_samples(first, played_a, 4, ignored), 0u);
  ASSERT_EQ(collect_samples(second, played_b, 4, ignored), 0u);
  run_ms(100);  // a frame completes once its ring slot holds it; the last ones play after

  std::vector<std::int32_t> sum(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) sum[i] = a[i] + b[i];
  EXPECT_TRUE(holds_signal(interface->captured_output(), sum, 0xFFFFFF00u));
}

TEST_F(DeviceIo, ASurpriseRemovalWhileAPinRunsFailsCleanlyAndLeaksNothing) {
  const std::int64_t pool_before = platform::kernel::pool_outstanding();
  plug_with_session();
  auto player = std::make_unique<user::ks_client>();
  auto recorder = std::make_unique<user::ks_client>();
  ASSERT_EQ(open_wave_pin(*player, filter_path("WAVEOUT01"), render_pin, 44100), 0u);
  ASSERT_EQ(open_wave_pin(*recorder, filter_path("WAVEIN01"), capture_pin, 44100), 0u);
  ASSERT_EQ(recorder->set_state(ks::ks_state::run), 0u);
  ASSERT_EQ(player->set_state(ks::ks_state::run), 0u);
  std::vector<std::uint64_t> played, recorded;
  // 100 blocks of 882 frames, 2 s at 44100, are queued, far more than the 300 ms run before the
  // unplug can consume.
  ASSERT_EQ(push_samples(*player, test_signal(882 * 100, 9), 882, 4, played), 0u);
  ASSERT_EQ(pull_frames(*recorder, 100, 882 * 4, recorded), 0u);
  run_ms(300);

  unplug();
  EXPECT_TRUE(user::ks_interface_paths(ks::category_render).empty());
  // Every frame still queued completes, with an error; nothing waits forever.
  std::size_t failed = 0;
  for (std::uint64_t token : played) {
    const std::uint32_t code = player->wait(token, 500, nullptr);
    ASSERT_NE(code, user::error_io_pending);
    failed += code != 0;
  }
  for (std::uint64_t token : recorded) {
    const std::uint32_t code = recorder->wait(token, 500, nullptr);
    ASSERT_NE(code, user::error_io_pending);
    failed += code != 0;
  }
  // Frames that finished during the 300 ms before the unplug succeed, so only some, not all, must
  // fail.
  EXPECT_GT(failed, 0u);
  // New calls fail.
  std::uint64_t token = 0;
  EXPECT_NE(player->push(std::vector<std::uint8_t>(882 * 8), &token), 0u);
  EXPECT_NE(player->set_state(ks::ks_state::stop), 0u);
  device_info info{};
  EXPECT_NE(channel->request(ctrl_device_info, info), 0u);

  // The last handles go: the device is removed and everything it held is freed.
  player.reset();
  recorder.reset();
  channel.reset();
  // The closes of the last handles finish the removal; run_pending lets the machine carry out the
  // work they queued before the device, open files and pool are checked.
  machine->run_pending();
  EXPECT_FALSE(machine->device_present(instance));
  EXPECT_EQ(machine->open_file_count(), 0u);
  EXPECT_EQ(platform::kernel::pool_outstanding(), pool_before);
}

}  // namespace
}  // namespace usb_test
