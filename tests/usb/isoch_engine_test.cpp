// Isochronous engines on the simulated interface in virtual time: what the
// wire carries of the mix at each sample size and rate, loopback back to
// the capture side, the packet pattern, transfers in flight, a detach
// mid-stream, live packet counts, and start's out-of-memory paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/pool.h"
#include "tests/support/allocation_counter.h"
#include "tests/usb/isoch_fixture.h"

namespace usb_test {
namespace {

// An in-driver client that writes a known signal into every output mix and
// keeps every captured sample.
struct signal_client : usb::in_driver_client_hooks {
  signal_client() {
    rendered.reserve(1 << 20);
    captured.reserve(1 << 20);
  }
  void render_hook(usb::stream_engine&, std::int32_t* samples, std::uint32_t frames) override {
    for (std::uint32_t i = 0; i < frames * channels; ++i) {
      // Every bit pattern, full scale of both signs included.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      samples[i] = static_cast<std::int32_t>(state >> 32);
      rendered.push_back(samples[i]);
    }
  }
  void capture_hook(usb::stream_engine&, std::int32_t* samples, std::uint32_t frames) override {
    captured.insert(captured.end(), samples, samples + frames * input_channels);
  }
  std::uint32_t channels = 2, input_channels = 2;
  std::uint64_t state = 1;
  std::vector<std::int32_t> rendered, captured;
};

std::uint32_t wire_mask(std::uint32_t bytes) {
  return bytes == 4 ? 0xFFFFFFFFu : bytes == 3 ? 0xFFFFFF00u : 0xFFFF0000u;
}

class IsochEngineTest : public IsochTest {
 protected:
  signal_client client;
};

TEST_F(IsochEngineTest, TheWireCarriesTheUpperBitsOfEachMixSampleAndLoopsBack) {
  struct wire_case {
    std::uint8_t bytes, bits;
    std::uint32_t rate;
  };
  for (const wire_case& c : {wire_case{3, 24, 48000}, wire_case{3, 24, 44100}, wire_case{2, 16, 48000},
                             wire_case{4, 32, 44100}}) {
    SCOPED_TRACE(testing::Message() << int{c.bytes} << " bytes at " << c.rate);
    sim::interface_options options;
    options.with_format(c.bytes, c.bits);
    options.input.subframe_size = c.bytes;
    options.input.bit_resolution = c.bits;
    plug(options, c.rate);
    client = signal_client{};
    device->client = &client;
    interface->set_loopback(true);
    start_engines();
    yelt::test::step_ms(300);

    const std::vector<std::int32_t> wire = interface->captured_output();
    ASSERT_GE(wire.size(), c.rate / 10u * 2);
    ASSERT_LE(wire.size(), client.rendered.size());
    const std::uint32_t mask = wire_mask(c.bytes);
    for (std::size_t i = 0; i < wire.size(); ++i)
      ASSERT_EQ(static_cast<std::uint32_t>(wire[i]), static_cast<std::uint32_t>(client.rendered[i]) & mask)
          << "sample " << i;

    // The loopback begins with silence until the first output frame returns.
    const auto first = std::find_if(client.captured.begin(), client.captured.end(), [](std::int32_t s) { return s != 0; });
    ASSERT_NE(first, client.captured.end());
    const std::size_t offset = static_cast<std::size_t>(first - client.captured.begin());
    ASSERT_EQ(offset % 2, 0u) << "frames stay whole";
    const std::size_t looped = client.captured.size() - offset;
    ASSERT_GE(looped, c.rate / 10u * 2);
    for (std::size_t i = 0; i < looped && i < wire.size(); ++i)
      ASSERT_EQ(client.captured[offset + i], wire[i]) << "sample " << i;
    TearDown();
  }
}

std::vector<std::int32_t> as_samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int32_t> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

std::size_t first_nonzero(const std::vector<std::int32_t>& samples) {
  return static_cast<std::size_t>(
      std::find_if(samples.begin(), samples.end(), [](std::int32_t s) { return s != 0; }) - samples.begin());
}

TEST_F(IsochEngineTest, ASignalThroughAPinReachesTheWireAndLoopsBackToPinsOfBothWidths) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    plug(sim::interface_options{}, rate);  // 24-bit stereo both ways
    interface->set_loopback(true);
    token_pin played, captured32, captured16;
    add_pin(*output, played, 32, 2);
    add_pin(*input, captured32, 32, 2);
    add_pin(*input, captured16, 16, 2);

    // 300 ms of a signal that sets every bit, in frames of 10 ms.
    signal_client generator;
    std::vector<std::int32_t> signal(rate * 3 / 10 * 2);
    generator.render_hook(*output, signal.data(), static_cast<std::uint32_t>(signal.size() / 2));
    const std::size_t frame_samples = rate / 100 * 2;
    std::size_t pushed = 0;
    const auto push = [&] {
      while (pushed < signal.size()) {
        const std::size_t count = std::min(frame_samples, signal.size() - pushed);
        std::vector<std::uint8_t> frame(count * 4);
        std::memcpy(frame.data(), signal.data() + pushed, frame.size());
        if (!push_frame(*output, played, frame)) return;
        pushed += count;
      }
    };
    push();
    start_engines();
    std::vector<std::uint8_t> bytes32, bytes16;
    for (int ms = 0; ms < 400; ++ms) {
      yelt::test::step_ms(1);
      push();
      const auto more32 = drain_frames(*input, captured32), more16 = drain_frames(*input, captured16);
      bytes32.insert(bytes32.end(), more32.begin(), more32.end());
      bytes16.insert(bytes16.end(), more16.begin(), more16.end());
    }
    ASSERT_EQ(pushed, signal.size());

    // The wire holds the upper 24 bits of every sample, in order, then silence.
    const std::vector<std::int32_t> wire = interface->captured_output();
    ASSERT_GE(wire.size(), signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
      ASSERT_EQ(static_cast<std::uint32_t>(wire[i]), static_cast<std::uint32_t>(signal[i]) & 0xFFFFFF00u) << i;
    EXPECT_EQ(wire[signal.size()], 0) << "a pin with no more frames adds nothing";

    // Back through the loop: the 32-bit pin gets those samples, the 16-bit
    // pin their upper 16 bits.
    const std::vector<std::int32_t> in32 = as_samples(bytes32);
    const std::size_t start = first_nonzero(in32);
    ASSERT_LE(start + signal.size(), in32.size());
    for (std::size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(in32[start + i], wire[i]) << i;
    std::vector<std::int16_t> in16(bytes16.size() / 2);
    std::memcpy(in16.data(), bytes16.data(), in16.size() * 2);
    ASSERT_EQ(in16.size(), in32.size()) << "both pins take every transfer";
    for (std::size_t i = 0; i < signal.size(); ++i)
      ASSERT_EQ(in16[start + i], static_cast<std::int16_t>(wire[i] >> 16)) << i;
    TearDown();
  }
}

TEST_F(IsochEngineTest, OutputPacketsFollowThePatternOfTheRate) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    plug(sim::interface_options{}, rate);
    start_engines();
    yelt::test::step_ms(200);
    const std::vector<std::uint32_t> packets = output_packets();
    ASSERT_GE(packets.size(), 160u);
    for (std::size_t i = 0; i < 160; ++i) {
      const std::uint32_t frames = rate == 48000 ? 48 : (i % 10 == 0 ? 45 : 44);
      ASSERT_EQ(packets[i], frames * 6) << "packet " << i;
    }
    TearDown();
  }
}

// Direct-stream clients that flip once and ask for a restart 5 frames
// after the transfers already on the bus.
struct restarting_clients : usb::direct_stream_hooks {
  void output_mix(usb::stream_engine&, std::int32_t*, std::uint32_t, bool& flip) override {
    flip = flip || ++mixes == 30;
  }
  bool synchronisation_update(usb::stream_engine&, std::int64_t end_time, std::int64_t& restart_time) override {
    end_times.push_back(end_time);
    restart_time = end_time + (2 * 10 + 5) * 10000;
    return true;
  }
  int mixes = 0;
  std::vector<std::int64_t> end_times;
};

TEST_F(IsochEngineTest, StartFramesComeFromTheStartTimeThenASynchronisationRestart) {
  plug(sim::interface_options{}, 48000, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  const std::vector<sim::rate_request> rates = interface->rate_requests();
  ASSERT_EQ(rates.size(), 2u);
  for (const sim::rate_request& r : rates) EXPECT_EQ(r.rate, 48000u);
  EXPECT_EQ(rates[0].endpoint, sim::interface_layout::output_endpoint);
  EXPECT_EQ(rates[1].endpoint, sim::interface_layout::input_endpoint);

  restarting_clients clients;
  output->set_direct_stream_hooks(&clients);
  const std::uint32_t start = bus->current_frame() + 10;
  start_engines();
  yelt::test::step_ms(420);
  ASSERT_EQ(clients.end_times.size(), 1u);
  // The 30th fill flipped: the transfer completed before it ended 10 ms
  // after the 27th began (three in flight).
  EXPECT_EQ(clients.end_times[0], (std::int64_t{start} + 27 * 10) * 10000);
  output->set_direct_stream_hooks(nullptr);
  // Transfers 1 to 29 run from the start time on without a gap; the 30th,
  // built with the flip, begins at the restart frame; the rest follow it.
  const std::vector<std::uint32_t> frames = output_frames();
  ASSERT_GE(frames.size(), 300u);
  EXPECT_EQ(frames[0], start);
  for (std::size_t i = 1; i < frames.size(); ++i)
    ASSERT_EQ(frames[i], frames[i - 1] + (i == 290 ? 6 : 1)) << i;
}

TEST_F(IsochEngineTest, EachOutputEngineSizesItsPacketsFromItsOwnFrames) {
  sim::interface_options options;
  options.with_channels(4, 2);
  plug(options, 48000);
  client.channels = 4;
  device->client = &client;
  interface->set_loopback(true);
  start_engines();
  yelt::test::step_ms(200);
  const std::vector<std::uint32_t> packets = output_packets();
  ASSERT_GE(packets.size(), 100u);
  for (std::size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(packets[i], 48u * 4 * 3) << "packet " << i;
  // The input keeps the first two of the four looped channels.
  const std::vector<std::int32_t> wire = interface->captured_output();
  const auto first = std::find_if(client.captured.begin(), client.captured.end(), [](std::int32_t s) { return s != 0; });
  ASSERT_NE(first, client.captured.end());
  const std::size_t offset = static_cast<std::size_t>(first - client.captured.begin());
  const std::size_t frames = std::min((client.captured.size() - offset) / 2, wire.size() / 4);
  ASSERT_GE(frames, 4800u);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t ch = 0; ch < 2; ++ch)
      ASSERT_EQ(client.captured[offset + f * 2 + ch], wire[f * 4 + ch]) << "frame " << f;
}

TEST_F(IsochEngineTest, MaxDescriptorsTransfersStayInFlightAndPacketCountsChangeLive) {
  plug(sim::interface_options{}, 48000, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  start_engines();
  EXPECT_EQ(output->outstanding_transfers(), 3u);
  EXPECT_EQ(input->outstanding_transfers(), 3u);
  for (int ms = 0; ms < 200; ++ms) {
    yelt::test::step_ms(1);
    ASSERT_EQ(output->outstanding_transfers(), 3u) << ms;
    ASSERT_EQ(input->outstanding_transfers(), 3u) << ms;
  }
  const auto rate_of_transfers = [&](usb::IsochAudioEngine& engine) {
    const std::uint32_t before = engine.submitted_transfers();
    yelt::test::step_ms(200);
    return engine.submitted_transfers() - before;
  };
  EXPECT_EQ(rate_of_transfers(*output), 20u) << "10 ms transfers";
  set_parameter(*device, "isoch_packets_per_descriptor", 5);
  yelt::test::step_ms(100);  // the transfers already queued run out
  EXPECT_EQ(rate_of_transfers(*output), 40u) << "5 ms transfers";
  EXPECT_EQ(rate_of_transfers(*input), 40u);

  common::streaming_status_entry entry{};
  output->fill_streaming_status(entry, 0);
  EXPECT_EQ(entry.valid, 1u);
  EXPECT_EQ(entry.direction, usb::format_direction_output);
  EXPECT_EQ(entry.transfer_count, output->submitted_transfers());
  EXPECT_GT(entry.stream_position, 0u);
  EXPECT_EQ(entry.stream_position % 10000, 0u) << "a frame number × 10000";
}

TEST_F(IsochEngineTest, ADetachMidStreamRetiresEverySlotAndStopReturnsAtOnce) {
  plug(sim::interface_options{}, 48000);
  start_engines();
  yelt::test::step_ms(150);
  const std::uint32_t submitted = output->submitted_transfers();
  bus->detach(port);
  yelt::test::step_ms(1);
  EXPECT_EQ(output->outstanding_transfers(), 0u);
  EXPECT_EQ(input->outstanding_transfers(), 0u);
  yelt::test::step_ms(50);
  EXPECT_EQ(output->submitted_transfers(), submitted) << "nothing is resubmitted";
  const std::int64_t before = platform::the_clock().now();
  stop_engines();
  EXPECT_EQ(platform::the_clock().now(), before) << "stop did not wait";
  port.reset();
}

TEST_F(IsochEngineTest, StopCancelsTransfersInFlightAndFreesEverything) {
  const std::int64_t outstanding = platform::kernel::pool_outstanding();
  plug(sim::interface_options{}, 48000);
  const std::int64_t device_blocks = platform::kernel::pool_outstanding() - outstanding;
  for (int cycle = 0; cycle < 5; ++cycle) {
    start_engines();
    yelt::test::step_ms(30 + cycle * 7);
    stop_engines();
    EXPECT_EQ(output->outstanding_transfers(), 0u);
    EXPECT_EQ(platform::kernel::pool_outstanding() - outstanding, device_blocks) << "cycle " << cycle;
  }
}

TEST_F(IsochEngineTest, EveryAllocationOfStartThatFailsFreesEverything) {
  plug(sim::interface_options{}, 48000);
  const std::int64_t outstanding = platform::kernel::pool_outstanding();
  // The conversion buffer, then a request, a buffer and a URB for each of ten slots.
  for (std::uint64_t n = 1; n <= 31; ++n) {
    SCOPED_TRACE(n);
    platform::kernel::pool_fail_nth_allocation(n);
    EXPECT_EQ(output->start(), common::status_insufficient_resources);
    platform::kernel::pool_fail_nth_allocation(0);
    EXPECT_EQ(platform::kernel::pool_outstanding(), outstanding);
    EXPECT_EQ(output->outstanding_transfers(), 0u);
  }
  platform::kernel::pool_fail_nth_allocation(32);
  EXPECT_EQ(output->start(), common::status_success);
  platform::kernel::pool_fail_nth_allocation(0);
}

TEST_F(IsochEngineTest, StreamingAllocatesNothing) {
  plug(sim::interface_options{}, 48000, {{"max_descriptors", 4}, {"isoch_packets_per_descriptor", 1}});
  device->client = &client;
  interface->set_loopback(true);
  start_engines();
  yelt::test::step_ms(50);
  const std::uint64_t pool_before = platform::kernel::pool_allocation_count();
  const std::uint32_t submitted_before = output->submitted_transfers() + input->submitted_transfers();
  // The driver's part of each millisecond runs in the pump: the queued
  // completions are processed, filled or captured and submitted again. The
  // bus and the simulated interface (the clock's advance) are not counted.
  long heap = 0;
  for (int ms = 0; ms < 600; ++ms) {
    platform::the_clock().advance_ms(1);
    allocation_counter::start();
    platform::kernel::pump();
    heap += allocation_counter::stop();
  }
  EXPECT_GE(output->submitted_transfers() + input->submitted_transfers() - submitted_before, 1000u);
  EXPECT_EQ(platform::kernel::pool_allocation_count(), pool_before);
  EXPECT_EQ(heap, 0);
}

}  // namespace
}  // namespace usb_test
