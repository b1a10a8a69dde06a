// The USB device on the simulated bus: hardware init accepts only the
// supported interface and reads its identity, streaming selects the
// alternate settings the parse chose, and a stop returns them to 0.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/usb/usb_bus.h"
#include "sim/simulated_interface.h"
#include "tests/support/kernel_fixture.h"
#include "tests/usb/test_device.h"
#include "tests/usb/usb_bus_fixture.h"
#include "usb/usb_audio_device.h"

namespace usb_test {
namespace {

namespace pu = platform::usb;
using common::nt_status;

// Adds a way to read the device's identity record through a test engine on top of the plugged
// device.
class UsbHardware : public UsbBusTest {
 protected:
  // Has the device fill a zeroed record for a wave-out test engine; the engine is stored in
  // test_engine, so it stays alive after this call returns.
  common::device_info info() {
    common::device_info record{};
    test_engine = wave_out_engine();
    device->get_device_info(*test_engine, record);
    return record;
  }

  std::shared_ptr<fake_engine> test_engine;
};

// One interface variation and the status that start must answer for it.
struct start_case {
  std::string name;
  sim::interface_options options;
  nt_status status;
};

// Each case plugs a fresh interface, port and device and removes all three by the end of its
// iteration, so no state carries from one case to the next.
TEST_F(UsbHardware, OnlyTheSupportedInterfaceStarts) {
  sim::interface_options other_vendor, other_product, no_configuration;
  other_vendor.vendor_id = 0x1234;
  other_product.product_id = 0x0391;
  no_configuration.has_configuration = false;
  // Only the unmodified default interface starts with status 0; a changed vendor id or product id
  // answers one error, and a missing configuration answers another.
  for (const auto& c : std::vector<start_case>{{"supported", {}, 0},
                                               {"another vendor", other_vendor, 0xC00000BB},
                                               {"another product", other_product, 0xC00000BB},
                                               {"no configuration", no_configuration, 0xC0000001}}) {
    SCOPED_TRACE(c.name);
    plug(c.options);
    EXPECT_EQ(device->start(), c.status);
    EXPECT_EQ(device->hardware_initialised(), c.status == 0);
    // Configuration 1 is selected only when start succeeded; a refused interface is left at 0.
    EXPECT_EQ(interface->configuration(), c.status == 0 ? 1 : 0);
    // Stop, release the device, then detach the port, so the device is gone before its bus
    // connection is.
    device->stop();
    device.reset();
    bus->detach(port);
  }
}

// Product and manufacturer strings lose their trailing spaces: "M9v   " reads as "M9v".
TEST_F(UsbHardware, IdentityStringsAndSerialFallback) {
  sim::interface_options blanks;
  blanks.product = "M9v   ";
  blanks.manufacturer = "Yelt  ";
  plug(blanks);
  ASSERT_EQ(device->start(), 0u);
  common::device_info record = info();
  EXPECT_STREQ(record.hardware_id, "RURU-USBD-0000f1e7-00000390");
  EXPECT_STREQ(record.product_name, "M9v");
  EXPECT_STREQ(record.manufacturer, "Yelt");
  EXPECT_STREQ(record.serial_number, "YL000001");
  device->stop();
  device.reset();
  bus->detach(port);

  // With no serial number on the interface, the device answers a fallback holding the same "f1e7"
  // and "0390" hex digits that appear in the hardware id.
  sim::interface_options no_serial;
  no_serial.serial_number = false;
  plug(no_serial);
  ASSERT_EQ(device->start(), 0u);
  EXPECT_STREQ(info().serial_number, "f1e7039001000000");
  device->stop();
}

TEST_F(UsbHardware, StreamingAlternateSettingsAndStop) {
  plug();
  // Read before start: a frame is 10000 units of the start time, so starting at frame 20 the
  // stream may begin no earlier than (20 + 100) * 10000 = 1200000.
  const std::uint32_t frame = bus->current_frame();
  ASSERT_EQ(device->start(), 0u);
  const sim::interface_layout layout = interface->layout();
  EXPECT_EQ(interface->alternate_setting(static_cast<std::uint8_t>(layout.output_interface)), 1);
  EXPECT_EQ(interface->alternate_setting(static_cast<std::uint8_t>(layout.input_interface)), 1);
  EXPECT_GE(device->stream_start_time(), (static_cast<std::int64_t>(frame) + 100) * 10000);
  EXPECT_EQ(device->parsed_configuration().streams.size(), 2u);

  // Stop must deselect the streaming interface, drop the configuration and leave no transfer
  // outstanding, with the idle event set.
  device->stop();
  EXPECT_FALSE(device->hardware_initialised());
  EXPECT_EQ(interface->alternate_setting(static_cast<std::uint8_t>(layout.output_interface)), 0);
  EXPECT_EQ(interface->configuration(), 0);
  EXPECT_EQ(device->io().outstanding(), 0u);
  EXPECT_TRUE(device->io().idle_event().read_state());
}

TEST_F(UsbHardware, RateParameterChoosesTheAlternateSetting) {
  for (const std::uint32_t rate : {44100u, 48000u, 32000u}) {
    SCOPED_TRACE(rate);
    plug();
    set_rate(rate);
    ASSERT_EQ(device->start(), 0u);
    const auto& streams = device->parsed_configuration().streams;
    // At 32000 the parse finds no stream, so no engine is made; the other rates give one output
    // and one input stream at that rate.
    ASSERT_EQ(streams.size(), rate == 32000 ? 0u : 2u);
    for (const auto& s : streams) EXPECT_EQ(s.wire.rate, rate);
    // Without a stream the streaming interfaces stay at alternate setting 0.
    EXPECT_EQ(interface->alternate_setting(1), rate == 32000 ? 0 : 1);
    device->stop();
    device.reset();
    bus->detach(port);
  }
}

// Queried without a start: the expected counts are 1, 10 and 40 ms of frames at 44100 (44, 441,
// 1764) and at 48000 (48, 480, 1920); a value with both bits set is answered 0xFFFFFFFF.
TEST_F(UsbHardware, BufferLimitsAndLatencies) {
  plug();
  std::uint32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(device->get_buffer_limits(0x2, minimum, maximum, preferred, granularity), 0u);
  EXPECT_EQ(minimum, 44u);
  EXPECT_EQ(maximum, 1764u);
  EXPECT_EQ(preferred, 441u);
  EXPECT_EQ(granularity, 1u);
  ASSERT_EQ(device->get_buffer_limits(0x4, minimum, maximum, preferred, granularity), 0u);
  EXPECT_EQ(minimum, 48u);
  EXPECT_EQ(maximum, 1920u);
  EXPECT_EQ(preferred, 480u);
  EXPECT_EQ(device->get_buffer_limits(0x6, minimum, maximum, preferred, granularity), 0xFFFFFFFFu);

  device->load_parameters(255);
  common::latency_info_t latencies{};
  // The output latency follows the live parameters, packets per descriptor times descriptors times
  // 48; input latency is 0 and each extra latency is 72.
  ASSERT_EQ(device->get_latencies(latencies), 0u);
  EXPECT_EQ(latencies.input_latency, 0u);
  EXPECT_EQ(latencies.extra_input_latency, 72u);
  EXPECT_EQ(latencies.extra_output_latency, 72u);
  const auto& live = device->live_parameters();
  EXPECT_EQ(latencies.output_latency,
            live.get(usb::usb_param_isoch_packets_per_descriptor) * live.get(usb::usb_param_max_descriptors) * 48);
}

// Keeps the order of engines() and drops every engine that is not isochronous audio.
std::vector<const usb::IsochAudioEngine*> isoch_engines(const usb::AudioDevice& device) {
  std::vector<const usb::IsochAudioEngine*> out;
  for (const auto& engine : device.engines())
    if (auto* isoch = dynamic_cast<const usb::IsochAudioEngine*>(engine.get())) out.push_back(isoch);
  return out;
}

TEST_F(UsbHardware, EnginesStreamFromTheParse) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  const auto engines = isoch_engines(*device);
  ASSERT_EQ(engines.size(), 2u);
  // Newest first: the input stream's engine was made after the output's.
  EXPECT_FALSE(engines[0]->is_output());
  EXPECT_TRUE(engines[1]->is_output());
  // One rate request per stream, the output endpoint before the input endpoint, both at the
  // default 44100.
  const auto requests = interface->rate_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].endpoint, 0x01);
  EXPECT_EQ(requests[1].endpoint, 0x82);
  for (const auto& r : requests) EXPECT_EQ(r.rate, 44100u);

  // 300 ms of virtual time lets transfers run; the two streams fill status entries 0 and 1, and
  // entry 2 stays invalid.
  yelt::test::step_ms(300);
  common::streaming_status_t status{};
  ASSERT_EQ(device->get_streaming_status(status), 0u);
  EXPECT_EQ(status.entries[0].valid, 1u);
  EXPECT_EQ(status.entries[1].valid, 1u);
  EXPECT_EQ(status.entries[2].valid, 0u);
  EXPECT_GT(status.entries[1].transfer_count, 0u);
  EXPECT_FALSE(interface->captured_output().empty());
  device->stop();
  // Stop removes every engine, not only the streams.
  EXPECT_TRUE(device->engines().empty());
  EXPECT_EQ(interface->configuration(), 0);
}

// A rate stored while streaming runs from the next start of streaming, on
// the same engines.
TEST_F(UsbHardware, StagedResetRunsTheNewRate) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  const auto before = isoch_engines(*device);
  set_rate(48000);
  // The stages run in order 1, 2, 3 and each must answer 0; the rate was stored before the first.
  for (std::uint32_t stage : {1u, 2u, 3u}) ASSERT_EQ(device->reset_stage(stage), 0u) << stage;
  const auto after = isoch_engines(*device);
  EXPECT_EQ(after, before);
  for (const auto* engine : after) EXPECT_EQ(engine->current_rate(), 48000u);
  const auto requests = interface->rate_requests();
  // Four requests: two from the start and two from the staged reset, the last at the new rate.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].rate, 48000u);
  EXPECT_EQ(interface->sample_rate(false), 48000u);
  device->stop();
}

// An engine's class request goes the device's synchronous way: counted as
// outstanding while the device holds it, and ended by a cancel.
TEST_F(UsbHardware, AnEnginesClassRequestIsCountedAndCancellable) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  const auto engines = isoch_engines(*device);
  ASSERT_FALSE(engines.empty());
  auto* engine = const_cast<usb::IsochAudioEngine*>(engines.back());
  // The port never completes the request, so the device keeps holding it until it is cancelled.
  port->inject_fault({pu::usb_fault_kind::nak_forever, 0, 1, 1});
  // Sent on another thread so that the test thread can watch the count and cancel.
  std::future<nt_status> sent = std::async(std::launch::async, [&] { return engine->set_sampling_frequency(44100); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (device->io().outstanding() != 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(device->io().outstanding(), 2u) << "the request is counted while the device holds it";
  device->io().cancel_published();
  const bool ended = sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the cancel reached the request";
  if (!ended) bus->detach(port);  // lets the request go, so that the test ends
  EXPECT_EQ(sent.get(), ended ? common::status_cancelled : common::status_device_not_connected);
  // Whichever way it ended, the request is no longer counted: the count falls from 2 to 1.
  EXPECT_EQ(device->io().outstanding(), 1u);
  if (ended) device->stop();
}

TEST_F(UsbHardware, StopAfterTheDeviceWentReturns) {
  // Each status in turn is the one the port reports once gone; stop after the detach must still
  // return and clear the device's state.
  for (const std::uint32_t gone : {0xC000000Eu, 0xC000009Du, 0xC00002B6u}) {
    SCOPED_TRACE(gone);
    plug();
    ASSERT_EQ(device->start(), 0u);
    // Streams for 150 ms first, so transfers are under way when the port goes.
    yelt::test::step_ms(150);
    port->set_gone_status(gone);
    bus->detach(port);
    device->stop();
    EXPECT_FALSE(device->hardware_initialised());
    EXPECT_EQ(device->io().outstanding(), 0u);
    device.reset();
  }
}

}  // namespace
}  // namespace usb_test
