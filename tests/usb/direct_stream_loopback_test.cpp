// Direct-stream clients end to end on the simulated machine: the interface
// looped back at 48000 Hz, a client in a process of its own reaching the
// driver through DeviceIoControl, stepped after every millisecond's pump.
// Its flips keep pace with the halves, the marker it sends comes back at a
// constant distance, the transfers follow its buffer size, and releasing,
// re-creating and closing leave nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "common/sample_rates.h"
#include "platform/kernel/mapped_memory.h"
#include "tests/usb/direct_stream_client.h"
#include "tests/usb/usb_machine.h"

namespace usb_test {
namespace {

using namespace common;

class DirectStreamLoopback : public UsbMachineTest {
 protected:
  void SetUp() override {
    UsbMachineTest::SetUp();
    preset_parameter("disable_rukrnlap", 1);
    preset_parameter("def_sr", 48000);
  }
  void plug_looped(platform::usb::isoch_frame_order order = platform::usb::isoch_frame_order::pipe_handle) {
    bus->set_isoch_frame_order(order);
    plug();
    ASSERT_NE(device(), nullptr);
    ASSERT_TRUE(machine->device_started(instance));
    interface->set_loopback(true);
    // Streaming starts 100 frames after the device does.
    run_ms(150);
  }
  std::unique_ptr<direct_stream_client> client(std::uint32_t mode) {
    return std::make_unique<direct_stream_client>(filter_path("WAVEOUT01"), filter_path("WAVEIN01"), mode);
  }
  void run(direct_stream_client& c, std::uint32_t ms) {
    for (std::uint32_t i = 0; i < ms; ++i) {
      run_ms(1);
      c.service();
    }
  }
  // Request 10 on both sessions, then the page armed once the transfers
  // sized before have passed (at most 4 of 10 ms).
  void create_and_arm(direct_stream_client& c, std::uint32_t half) {
    ASSERT_EQ(c.create(rate_bit_48000, half), 0u) << half;
    run(c, 50);
    c.arm();
  }
  std::uint32_t packets() const {
    return device()->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor);
  }
  // The halves of half_frames that pass in ms milliseconds at 48000 Hz.
  static std::uint32_t halves_in(std::uint32_t ms, std::uint32_t half_frames) { return ms * 48 / half_frames; }

  static void expect_constant_distance(const std::vector<std::uint64_t>& frames) {
    ASSERT_GE(frames.size(), 3u) << "the marker comes back again and again";
    for (std::size_t i = 2; i < frames.size(); ++i)
      EXPECT_EQ(frames[i] - frames[i - 1], frames[1] - frames[0]) << "appearance " << i;
  }
};

TEST_F(DirectStreamLoopback, EventClientStreamsAMinuteInStep) {
  plug_looped();
  auto c = client(sync_mode_event);
  buffer_limits_request limits{};
  ASSERT_EQ(c->check(rate_bit_48000, limits), 0u);
  EXPECT_EQ(limits.minimum, 48u);
  EXPECT_EQ(limits.maximum, 1920u);
  EXPECT_EQ(limits.preferred, 480u);

  // Halves of 256 frames: a 512-frame buffer, 10 ms, gives 3 packets a transfer.
  create_and_arm(*c, 256);
  EXPECT_EQ(packets(), 3u);
  run(*c, 60000);

  const std::uint32_t halves = halves_in(60000, 256);
  EXPECT_NEAR(c->flips, halves, 2u);
  EXPECT_EQ(c->page().flip_counter, c->flips);
  EXPECT_EQ(c->skipped_flips, 0u);
  EXPECT_EQ(c->wrong_halves, 0u);
  EXPECT_LE(c->largest_gap, 2 * 256 * 10000000ll / 48000 + 1);
  expect_constant_distance(c->marker_frames);
  // The interface received the client's output: the marker, again and again.
  const auto wire = interface->captured_output();
  EXPECT_GE(std::count(wire.begin(), wire.end(), direct_stream_client::marker), 3);

  ASSERT_EQ(c->release(), 0u);
  EXPECT_EQ(packets(), 10u);
  EXPECT_EQ(device()->direct_streams().block_count(), 0u);
}

TEST_F(DirectStreamLoopback, PollingClientStreamsInStep) {
  plug_looped();
  auto c = client(sync_mode_polling);
  create_and_arm(*c, 128);
  run(*c, 5000);
  EXPECT_NEAR(c->flips, halves_in(5000, 128), 2u);
  EXPECT_EQ(c->page().flip_counter, 0u) << "the client took every flip it counted down";
  EXPECT_EQ(c->skipped_flips, 0u);
  EXPECT_EQ(c->wrong_halves, 0u);
  expect_constant_distance(c->marker_frames);
  ASSERT_EQ(c->release(), 0u);
}

TEST_F(DirectStreamLoopback, ReleaseCreateAgainAndCloseLeaveNothing) {
  plug_looped();
  auto c = client(sync_mode_event);
  for (std::uint32_t half : {256u, 480u, 256u}) {
    create_and_arm(*c, half);
    const direct_buffers_request out = c->output_answer(), in = c->input_answer();
    run(*c, 200);
    EXPECT_GE(c->flips, 1u);
    ASSERT_EQ(c->release(), 0u);
    EXPECT_EQ(device()->direct_streams().block_count(), 0u);
    EXPECT_EQ(packets(), 10u);
    for (std::uint32_t address : {out.page_address, out.output_buffers[0], out.output_buffers[1], in.input_buffers[0]})
      EXPECT_FALSE(platform::kernel::has_view(c->process(), address)) << half;
  }
  // Closing without request 12 frees everything.
  create_and_arm(*c, 256);
  run(*c, 50);
  const direct_buffers_request out = c->output_answer();
  c->close();
  run_ms(1);
  EXPECT_EQ(device()->direct_streams().block_count(), 0u);
  EXPECT_EQ(packets(), 10u);
  for (const auto& engine : device()->engines()) {
    platform::kernel::spin_lock_guard guard(engine->engine_lock());
    EXPECT_EQ(engine->direct_buffers().count, 0u);
  }
  EXPECT_FALSE(platform::kernel::has_view(c->process(), out.page_address));
}

TEST_F(DirectStreamLoopback, SurpriseRemovalLeavesTheBuffersReadable) {
  plug_looped();
  auto c = client(sync_mode_event);
  create_and_arm(*c, 256);
  run(*c, 100);
  const std::uint32_t flips = c->flips;
  EXPECT_GT(flips, 0u);
  unplug();
  run(*c, 20);
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(c->page().clients[i].engine_gone & 1u, 1u) << i;
  // Still mapped for the client's buffer thread.
  auto* output = static_cast<volatile std::int32_t*>(
      platform::kernel::user_pointer(c->output_answer().output_buffers[0]));
  output[0] = 1234;
  EXPECT_EQ(output[0], 1234);
  run(*c, 20);
  EXPECT_EQ(c->page().flip_counter, c->flips);
  c->close();
}

// Half sizes from one packet to the largest buffer, at each depth of
// transfers in flight and with either direction completing first in a frame.
class DirectStreamPace
    : public DirectStreamLoopback,
      public ::testing::WithParamInterface<std::tuple<std::uint32_t, platform::usb::isoch_frame_order>> {};

TEST_P(DirectStreamPace, OneFlipPerHalfAndNoGapAboveTwoHalves) {
  const auto [depth, order] = GetParam();
  preset_parameter("max_descriptors", depth);
  plug_looped(order);
  auto c = client(sync_mode_event);
  for (std::uint32_t half : {48u, 128u, 512u, 960u}) {
    create_and_arm(*c, half);
    const std::uint32_t flips_before = c->flips;
    run(*c, 1000);
    const std::uint32_t flips = c->flips - flips_before;
    // A flip more or less at each end of the second.
    EXPECT_LE(flips, halves_in(1000, half) + 1) << half;
    EXPECT_GE(flips + 2, halves_in(1000, half)) << half;
    EXPECT_EQ(c->skipped_flips, 0u) << half;
    EXPECT_EQ(c->wrong_halves, 0u) << half;
    EXPECT_LE(c->largest_gap, 2 * std::int64_t{half} * 10000000 / 48000 + 1) << half;
    ASSERT_EQ(c->release(), 0u) << half;
    c->largest_gap = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DirectStreamPace,
                         ::testing::Combine(::testing::Values(2u, 3u, 4u),
                                            ::testing::Values(platform::usb::isoch_frame_order::input_first,
                                                              platform::usb::isoch_frame_order::output_first)));

}  // namespace
}  // namespace usb_test
