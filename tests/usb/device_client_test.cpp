// The in-driver client as the USB device drives it: made at the first
// start unless "disable_rukrnlap" is set, configured at every start, told
// of each streaming, power and Plug and Play step, handed the engines'
// transfers, and freed only after the device's completion work item ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/package_constants.h"
#include "tests/usb/usb_bus_fixture.h"
#include "usb/deferred_queue.h"
#include "usb/in_driver_client.h"

namespace usb_test {
namespace {

using strings = std::vector<std::string>;

struct client_log {
  strings calls;
  std::atomic<int> renders{0};
  std::atomic<int> captures{0};
  int made = 0;
  int freed = 0;
  bool queue_enabled_when_freed = true;
  bool refuse_init = false;
  std::uint32_t stall_ms_at_stream_start = 0;  // the machine stalls while an engine prepares

  strings take() { return std::exchange(calls, {}); }
};

class recording_client : public usb::in_driver_client {
 public:
  recording_client(usb::AudioDevice& device, client_log& log)
      : device_(dynamic_cast<usb::UsbAudioDevice&>(device)), log_(log) {
    ++log_.made;
  }
  ~recording_client() override {
    ++log_.freed;
    log_.queue_enabled_when_freed = device_.engine_services().deferred_queue()->enabled();
  }
  nt_status init(std::string_view key) override {
    log_.calls.push_back("init " + std::string(key));
    return log_.refuse_init ? common::status_not_supported : in_driver_client::init(key);
  }
  void on_event(std::uint32_t event) override { log_.calls.push_back("event " + std::to_string(event)); }
  void configure(std::uint32_t kind, std::uint32_t value) override {
    log_.calls.push_back("configure " + std::to_string(kind) + "=" + std::to_string(value));
  }
  void stream_start(usb::stream_engine&, std::uint32_t direction, std::uint32_t rate, std::uint32_t bits,
                    std::uint32_t channels) override {
    log_.calls.push_back("stream " + std::to_string(direction) + " " + std::to_string(rate) + " " +
                         std::to_string(bits) + " " + std::to_string(channels));
    yelt::test::step_ms(log_.stall_ms_at_stream_start);
  }
  void render_hook(usb::stream_engine&, std::int32_t*, std::uint32_t) override { ++log_.renders; }
  void capture_hook(usb::stream_engine&, std::int32_t*, std::uint32_t) override { ++log_.captures; }

 private:
  usb::UsbAudioDevice& device_;
  client_log& log_;
};

class DeviceClient : public UsbBusTest {
 protected:
  void SetUp() override {
    UsbBusTest::SetUp();
    previous_ = usb::install_in_driver_client_factory(
        [this](usb::AudioDevice& device) { return std::make_unique<recording_client>(device, log); });
  }
  void TearDown() override {
    device.reset();
    usb::install_in_driver_client_factory(previous_);
    UsbBusTest::TearDown();
  }

  strings configuration() const {
    const auto& live = device->live_parameters();
    return {"configure 1=" + std::to_string(live.get(usb::usb_param_max_descriptors)),
            "configure 2=" + std::to_string(live.get(usb::usb_param_isoch_packets_per_descriptor)), "configure 3=1"};
  }
  // Events 1 and 2 around the engines' starts, output engine first.
  strings streaming_start(std::uint32_t rate = 44100) const {
    const std::string format = std::to_string(rate) + " 32 2";
    return {"event 1", "stream 1 " + format, "stream 2 " + format, "event 2"};
  }
  static strings joined(std::initializer_list<strings> parts) {
    strings all;
    for (const strings& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
  // Request 40 through a session on the device's newest engine.
  answer client_query() {
    client session(*device, device->engines().front());
    return session.send(common::ctrl_client_query, std::vector<std::uint8_t>(8, 0));
  }

  client_log log;

 private:
  usb::in_driver_client_factory previous_;
};

TEST_F(DeviceClient, FollowsTheDeviceThroughStartsResetsAndStops) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  EXPECT_EQ(log.take(), joined({{"init " + std::string(common::driver_id_string)}, configuration(),
                                streaming_start(), {"event 9"}}));

  // Streaming begins 100 frames ahead; the first transfers complete after it.
  yelt::test::step_ms(300);
  EXPECT_GT(log.renders.load(), 0);
  EXPECT_GT(log.captures.load(), 0);

  set_rate(48000);
  for (const std::uint32_t stage : {1u, 2u, 3u}) ASSERT_EQ(device->reset_stage(stage), 0u) << stage;
  EXPECT_EQ(log.take(), joined({{"event 3", "event 4"}, configuration(), streaming_start(48000)}));

  device->stop();
  EXPECT_EQ(log.take(), (strings{"event 10", "event 3", "event 4"}));

  // Started again, the device keeps its client.
  ASSERT_EQ(device->start(), 0u);
  EXPECT_EQ(log.take(), joined({configuration(), streaming_start(48000), {"event 9"}}));
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.freed, 0);
}

// The bus runs on while the engines make their transfers (the client hears
// each engine start then): a stall there longer than the 100 frames ahead
// costs no start frame, since the frame is read once both are made.
TEST_F(DeviceClient, AStallWhileTheEnginesPrepareCostsTheStreamNoStartFrame) {
  log.stall_ms_at_stream_start = 150;
  plug();
  ASSERT_EQ(device->start(), 0u);
  log.stall_ms_at_stream_start = 0;
  const strings started = log.take();
  EXPECT_EQ(std::count_if(started.begin(), started.end(), [](const std::string& c) { return c.rfind("stream ", 0) == 0; }),
            2)
      << "each engine started once";
  const int renders = log.renders.load(), captures = log.captures.load();
  yelt::test::step_ms(300);
  EXPECT_GT(log.renders.load(), renders);
  EXPECT_GT(log.captures.load(), captures);
}

TEST_F(DeviceClient, PowerChangesStopAndRestartStreamingBetweenTheirEvents) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  log.take();
  device->set_power(4, usb::power_state_on);
  EXPECT_EQ(log.take(), (strings{"event 5", "event 3", "event 4", "event 6"}));
  device->set_power(usb::power_state_on, 4);
  EXPECT_EQ(log.take(), joined({{"event 7"}, configuration(), streaming_start(), {"event 8"}}));
}

// Packets per transfer reach the client as they become live, clamped.
TEST_F(DeviceClient, LivePacketsPerTransferAreConfigured) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  log.take();
  set_parameter("isoch_packets_per_descriptor", 100);
  set_parameter("dynamic_isoch_buffer", 1);
  ASSERT_EQ(device->set_direct_buffer_size(480, 48000, 1), 0u);  // 10 ms: 3 packets
  EXPECT_EQ(log.take(), (strings{"configure 2=40", "configure 2=3"}));
}

TEST_F(DeviceClient, WhetherAClientExistsDecidesRequest40) {
  struct client_case {
    const char* name;
    std::uint32_t disable_rukrnlap;
    bool refuse_init;
    bool plain_client;
    bool answers;
  };
  for (const client_case& c : {client_case{"recording client", 0, false, false, true},
                               client_case{"plain client", 0, false, true, true},
                               client_case{"disable_rukrnlap 1", 1, false, false, false},
                               client_case{"client refuses init", 0, true, false, false}}) {
    SCOPED_TRACE(c.name);
    log.made = log.freed = 0;
    log.take();
    log.refuse_init = c.refuse_init;
    usb::in_driver_client_factory own;
    if (c.plain_client) own = usb::install_in_driver_client_factory(nullptr);
    plug();
    set_parameter("disable_rukrnlap", c.disable_rukrnlap);
    ASSERT_EQ(device->start(), 0u);
    const answer a = client_query();
    EXPECT_EQ(a.status, c.answers ? 0u : 0xC000000Du);
    if (c.answers) {
      EXPECT_EQ(record_of<common::client_plugin_query>(a).query, common::client_query_answer);
    }
    if (!c.plain_client) {
      // A refusing client is freed at once and hears nothing more.
      EXPECT_EQ(log.made, c.disable_rukrnlap ? 0 : 1);
      EXPECT_EQ(log.freed, c.refuse_init ? 1 : 0);
      if (!c.answers) {
        EXPECT_EQ(log.calls.size(), c.refuse_init ? 1u : 0u);
      }
    }
    device->stop();
    device.reset();
    bus->detach(port);
    if (c.plain_client) usb::install_in_driver_client_factory(own);
  }
}

// The client goes only after the completion work item, which runs its
// hooks, has ended: the device is destroyed while streaming.
TEST_F(DeviceClient, IsFreedAfterTheCompletionWorkItemEnded) {
  plug();
  ASSERT_EQ(device->start(), 0u);
  yelt::test::step_ms(300);
  ASSERT_GT(log.renders.load(), 0);
  device.reset();
  EXPECT_EQ(log.freed, 1);
  EXPECT_FALSE(log.queue_enabled_when_freed);
}

}  // namespace
}  // namespace usb_test
