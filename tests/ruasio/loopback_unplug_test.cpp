// The device pulled out under a streaming driver: the engine's wait answers
// 1617, the driver disarms and shows one drop-out box instead of asking for
// a reset, and calls the host every 10 ms until the host stops it; the
// channel buffers stay mapped (the host goes on touching them) while the
// driver holds them, and nothing of the device or the session is left once
// the host has let the driver go.
//
// The removal runs on the test's own thread, outside the clock's step: its
// sleeps step the clock as the host's waits do, so the buffer thread has
// caught up before every millisecond of the removal.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/kernel/mapped_memory.h"
#include "platform/kernel/pool.h"
#include "ruasio/asio_error_texts.h"
#include "tests/ruasio/loopback_fixture.h"
#include "tests/ruasio/test_host.h"
#include "tests/support/message_box_recorder.h"

namespace ruasio_test {
namespace {

constexpr std::int64_t ms = platform::ticks_per_ms;
constexpr std::int32_t frames = 256;
constexpr int channels_each_way = 2;

// A wait of the engine that answered other than 0, and when.
struct failed_wait {
  int code = 0;
  std::int64_t at = 0;
};

// The real engine, with every wait that failed kept.
class recording_engine final : public AsioEngine {
 public:
  explicit recording_engine(std::unique_ptr<AsioStreamEngine> inner) : inner_(std::move(inner)) {}
  AsioStreamEngine* inner() const { return inner_.get(); }
  std::vector<failed_wait> failed_waits() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  int open_interfaces(DeviceNotificationHandler* handler) override { return inner_->open_interfaces(handler); }
  void close_interfaces() override { inner_->close_interfaces(); }
  const common::device_info& aggregate_info() override { return inner_->aggregate_info(); }
  int check_formats(common::stream_format_request& record) override { return inner_->check_formats(record); }
  void clock_name(char* name) override { inner_->clock_name(name); }
  std::uint32_t channel_name(bool is_input, int index, char* name) override {
    return inner_->channel_name(is_input, index, name);
  }
  std::uint32_t channel_format(bool is_input, int index) override { return inner_->channel_format(is_input, index); }
  int buffer_limits(std::uint32_t rate_bit, std::uint32_t& granularity, std::uint32_t& minimum,
                    std::uint32_t& maximum) override {
    return inner_->buffer_limits(rate_bit, granularity, minimum, maximum);
  }
  void latencies(std::uint32_t& input, std::uint32_t& output) override { inner_->latencies(input, output); }
  int create_buffers(const common::stream_format& format, void** input_table, void** output_table) override {
    return inner_->create_buffers(format, input_table, output_table);
  }
  int release_buffers(void** input_table, void** output_table) override {
    return inner_->release_buffers(input_table, output_table);
  }
  int prime() override { return inner_->prime(); }
  int enable() override { return inner_->enable(); }
  int disable() override { return inner_->disable(); }
  int wait_half(int& half_index, std::int64_t& last_time) override {
    const int code = inner_->wait_half(half_index, last_time);
    if (code != 0) {
      std::lock_guard lock(mutex_);
      failed_.push_back({code, platform::the_clock().now()});
    }
    return code;
  }
  int apply_rate(std::uint32_t rate_bit) override { return inner_->apply_rate(rate_bit); }
  int input_monitor(int input, int output, int gain, int state, int pan) override {
    return inner_->input_monitor(input, output, gain, state, pan);
  }

 private:
  std::unique_ptr<AsioStreamEngine> inner_;
  mutable std::mutex mutex_;
  std::vector<failed_wait> failed_;
};

class UnpluggedLoopback : public AsioLoopback {
 protected:
  // The test's thread steps the clock in its own waits, also while it is
  // outside the host's process (the removal is the kernel's work): the
  // buffer thread's waits are looked up among the host's handles.
  void SetUp() override {
    AsioLoopback::SetUp();
    platform::the_clock().set_waiting_step([this] {
      {
        platform::process_scope scope(host);
        catch_up();
      }
      yelt::test::step_ms(1);
    });
  }
  // The driver, initialised in the host's process, over a recording engine.
  void make_recording_driver() {
    platform::process_scope scope(host);
    auto* made = new AsioDriver([this] {
      auto e = std::make_unique<recording_engine>(std::make_unique<AsioStreamEngine>());
      recorder = e.get();
      return e;
    });
    ASSERT_EQ(made->init(nullptr), ASIOTrue);
    driver = made;
    running_driver = made;
    engine = recorder->inner();
  }
  // Two inputs and two outputs at 44100 Hz, started.
  void start_streaming() {
    platform::process_scope scope(host);
    ASSERT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    for (int i = 0; i < 2 * channels_each_way; ++i) {
      infos[i].isInput = i < channels_each_way ? ASIOTrue : ASIOFalse;
      infos[i].channelNum = i % channels_each_way;
    }
    ASSERT_EQ(driver->createBuffers(infos, 2 * channels_each_way, frames, &callbacks.callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
  }
  // Lets clock time pass on the host's thread: each millisecond is one
  // step of the fixture, the buffer thread caught up before it.
  static void pass_ms(std::uint32_t span) { platform::the_clock().sleep_ms(span); }
  // The user address of each channel's double buffer.
  std::vector<std::uint32_t> buffer_addresses() const {
    std::vector<std::uint32_t> addresses;
    for (const ASIOBufferInfo& info : infos)
      addresses.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info.buffers[0])));
    return addresses;
  }

  ASIOBufferInfo infos[2 * channels_each_way] = {};
  test_host callbacks;
  recording_engine* recorder = nullptr;
};

TEST_F(UnpluggedLoopback, Gives1617OneBoxAndCallbacksEvery10MsWithTheBuffersMappedUntilRelease) {
  yelt::test::MessageBoxRecorder boxes;
  const std::int64_t pool_at_start = platform::kernel::pool_outstanding();
  plug_looped();
  make_recording_driver();
  ASSERT_FALSE(HasFatalFailure());

  // Each callback notes its clock time and touches both halves of every
  // channel: a buffer the kernel took back would fault here.
  std::mutex times_mutex;
  std::vector<std::int64_t> switch_times;
  callbacks.on_switch = [&] {
    {
      std::lock_guard lock(times_mutex);
      switch_times.push_back(platform::the_clock().now());
    }
    for (const ASIOBufferInfo& info : infos) {
      for (void* half : info.buffers) {
        auto* samples = static_cast<volatile std::int32_t*>(half);
        if (!info.isInput) samples[frames - 1] = samples[0];
      }
    }
  };
  start_streaming();
  ASSERT_FALSE(HasFatalFailure());
  pass_ms(1000);
  ASSERT_TRUE(callbacks.switches.load() + callbacks.time_info_switches.load() > 100);
  EXPECT_TRUE(recorder->failed_waits().empty());
  EXPECT_TRUE(boxes.boxes().empty());

  const std::int64_t unplugged = platform::the_clock().now();
  unplug();
  const std::int64_t removed = platform::the_clock().now();
  pass_ms(1000);
  const std::int64_t host_stops = platform::the_clock().now();
  {
    platform::process_scope scope(host);
    EXPECT_EQ(driver->stop(), ASE_OK);
  }
  pass_ms(100);

  // The engine's wait saw the engine gone, soon after the removal; the
  // driver told the user once and asked the host for nothing.
  const std::vector<failed_wait> failed = recorder->failed_waits();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].code, wait_half_device_removed);
  const std::int64_t dropped_out = failed[0].at;
  std::cout << "removal took " << (removed - unplugged) / ms << " ms, the drop-out came "
            << (dropped_out - unplugged) / ms << " ms after the unplug\n";
  EXPECT_GE(dropped_out, unplugged);
  // The first wait that comes back empty after the removal gives up.
  EXPECT_LE(dropped_out - removed, 100 * ms);
  EXPECT_EQ(callbacks.reset_requests.load(), 0);
  ASSERT_TRUE(yelt::test::eventually([&] { return !boxes.boxes().empty(); }));
  const std::vector<platform::user::message_box> shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, asio_error_text(text_stopped_unexpectedly));
  EXPECT_EQ(shown[0].caption, common::asio_driver_name);
  EXPECT_EQ(shown[0].icon, platform::user::box_icon::error);

  // After the stream's last halves the callbacks came every 10 ms until the
  // host stopped, and none after.
  std::vector<std::int64_t> times;
  {
    std::lock_guard lock(times_mutex);
    times = switch_times;
  }
  const auto first_dropout = static_cast<std::size_t>(
      std::lower_bound(times.begin(), times.end(), dropped_out) - times.begin());
  ASSERT_LT(first_dropout, times.size());
  EXPECT_LE(times.back(), host_stops);
  const std::size_t dropout_calls = times.size() - first_dropout;
  const double expected = static_cast<double>(host_stops - dropped_out) / (10 * ms);
  EXPECT_NEAR(static_cast<double>(dropout_calls), expected, 2.0);
  for (std::size_t i = first_dropout + 1; i < times.size(); ++i)
    EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 10.0 * ms, 1.0 * ms) << "callback " << i;

  // Mapped while the driver holds them. The removed device's files take no
  // more requests, so they go with the driver's session, and the driver
  // leaves nothing of the device behind.
  const std::vector<std::uint32_t> addresses = buffer_addresses();
  for (const std::uint32_t address : addresses) EXPECT_TRUE(platform::kernel::has_view(host, address)) << address;
  {
    platform::process_scope scope(host);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(running_driver.load()->state(), 1);
    running_driver = nullptr;
    engine = nullptr;
    driver->Release();
    driver = nullptr;
  }
  for (const std::uint32_t address : addresses) EXPECT_FALSE(platform::kernel::has_view(host, address)) << address;
  pass_ms(10);
  EXPECT_FALSE(machine->device_present(instance));
  EXPECT_EQ(platform::kernel::pool_outstanding(), pool_at_start);
}

}  // namespace
}  // namespace ruasio_test
