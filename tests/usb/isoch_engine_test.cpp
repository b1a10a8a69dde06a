// The device's isochronous engines on the simulated interface in virtual
// time: what the wire carries of a pin's samples at each sample size and
// rate and what comes back through the loop to pins of both widths, the
// packet pattern, transfers in flight, a removal mid-stream, live packet
// counts, and start's out-of-memory paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "common/records.h"
#include "platform/kernel/pool.h"
#include "tests/support/allocation_counter.h"
#include "tests/usb/usb_machine.h"
#include "usb/engine_client_hooks.h"

namespace usb_test {
namespace {

std::uint32_t top_bits(std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits); }

// The container bits of a format.
std::uint32_t container_bits(const std::vector<std::uint8_t>& format) {
  ks::wave_format_extensible wave{};
  std::memcpy(&wave, format.data() + sizeof(ks::ks_data_format), sizeof wave);
  return wave.format.bits_per_sample;
}

class IsochEngineTest : public UsbMachineTest {
 protected:
  // Plugs the interface streaming at `rate`, looped back.
  void plug_at(std::uint32_t rate, const sim::interface_options& options = {},
               std::vector<std::pair<const char*, std::uint32_t>> parameters = {}) {
    preset_parameter("def_sr", rate);
    for (const auto& [name, value] : parameters) preset_parameter(name, value);
    plug_looped(options);
    output = engine(true);
    input = engine(false);
    ASSERT_TRUE(output && input);
    ASSERT_EQ(output->current_rate(), rate);
  }
  // A fresh machine for the next case of a table.
  void next_case() {
    output.reset();
    input.reset();
    TearDown();
    SetUp();
  }

  std::shared_ptr<usb::IsochAudioEngine> output, input;
};

TEST_F(IsochEngineTest, TheWireCarriesTheUpperBitsOfAPinsSamplesAndLoopsBackToPinsOfBothWidths) {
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
    plug_at(c.rate, options);

    // The pin plays what the filter's intersection offers; two applications
    // record, at 32 and at 16 bits.
    user::ks_client player, capture32, capture16;
    std::vector<std::uint8_t> format;
    ASSERT_EQ(player.open_filter(filter_path("WAVEOUT01")), 0u);
    ASSERT_EQ(player.intersect(render_pin, pcm_range(16, 32, c.rate), &format), 0u);
    const std::uint32_t container = container_bits(format);
    ASSERT_EQ(player.open_pin(render_pin, format), 0u);
    const std::string in = filter_path("WAVEIN01");
    ASSERT_EQ(open_wave_pin(capture32, in, capture_pin, c.rate, user::ks_pcm_format(2, c.rate, 32, 24)), 0u);
    ASSERT_EQ(open_wave_pin(capture16, in, capture_pin, c.rate, user::ks_pcm_format(2, c.rate, 16, 16)), 0u);
    ASSERT_EQ(capture32.set_state(ks::ks_state::run), 0u);
    ASSERT_EQ(capture16.set_state(ks::ks_state::run), 0u);

    // 300 ms of every bit pattern, in frames of 10 ms.
    const std::size_t frame_samples = c.rate / 100 * 2;
    const std::vector<std::int32_t> signal = test_signal(frame_samples * 30, c.rate + c.bytes);
    std::vector<std::uint64_t> wanted32, wanted16, played;
    ASSERT_EQ(pull_frames(capture32, 40, static_cast<std::uint32_t>(frame_samples * 4), wanted32), 0u);
    ASSERT_EQ(pull_frames(capture16, 40, static_cast<std::uint32_t>(frame_samples * 2), wanted16), 0u);
    ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
    ASSERT_EQ(push_samples(player, signal, frame_samples, container / 8, played), 0u);
    std::vector<std::int32_t> in32, in16, ignored;
    ASSERT_EQ(collect_samples(player, played, container / 8, ignored), 0u);
    ASSERT_EQ(collect_samples(capture32, wanted32, 4, in32), 0u);
    ASSERT_EQ(collect_samples(capture16, wanted16, 2, in16), 0u);

    // The wire holds the upper bits of every sample, in order, then silence.
    const std::uint32_t mask = top_bits(std::min<std::uint32_t>(container, c.bits));
    const std::vector<std::int32_t> wire = interface->captured_output();
    const std::size_t lead = first_nonzero(wire);
    ASSERT_LE(lead + signal.size(), wire.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
      ASSERT_EQ(static_cast<std::uint32_t>(wire[lead + i]), static_cast<std::uint32_t>(signal[i]) & mask) << i;
    ASSERT_LT(lead + signal.size(), wire.size());
    EXPECT_EQ(wire[lead + signal.size()], 0) << "nothing more was played";

    // Back through the loop: the 32-bit pin gets the wire's samples, the
    // 16-bit pin their upper 16 bits, from the same transfers.
    const std::size_t start = first_nonzero(in32);
    ASSERT_LE(start + signal.size(), in32.size());
    ASSERT_EQ(in16.size(), in32.size()) << "both pins take every transfer";
    for (std::size_t i = 0; i < signal.size(); ++i) {
      ASSERT_EQ(in32[start + i], wire[lead + i]) << i;
      ASSERT_EQ(static_cast<std::uint32_t>(in16[start + i]), static_cast<std::uint32_t>(wire[lead + i]) & top_bits(16))
          << i;
    }
    next_case();
  }
}

// Sets a pin's data format as an application does.
std::uint32_t set_data_format(user::ks_client& client, std::vector<std::uint8_t> format) {
  ks::ks_property request{ks::propsetid_connection, ks::property_connection_dataformat, ks::property_type_set};
  std::uint32_t returned = 0;
  return client.property(&request, sizeof request, format.data(), static_cast<std::uint32_t>(format.size()),
                         &returned, true);
}

// A capture pin that holds its stream (acquire, pause) changes its format
// and the engine hands it samples of the new width; a running pin keeps
// its format.
TEST_F(IsochEngineTest, AFormatSetBeforeRunReachesTheEngineAndARunningPinKeepsItsOwn) {
  plug_at(48000);
  user::ks_client player, recorder;
  ASSERT_EQ(open_wave_pin(player, filter_path("WAVEOUT01"), render_pin, 48000), 0u);
  ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, 48000, user::ks_pcm_format(2, 48000, 32, 32)),
            0u);
  ASSERT_EQ(recorder.set_state(ks::ks_state::acquire), 0u);
  ASSERT_EQ(set_data_format(recorder, user::ks_pcm_format(2, 48000, 32, 24)), 0u);
  ASSERT_EQ(recorder.set_state(ks::ks_state::pause), 0u);
  ASSERT_EQ(set_data_format(recorder, user::ks_pcm_format(2, 48000, 16, 16)), 0u);
  // A format the pin's engine does not offer is refused in any state.
  EXPECT_NE(set_data_format(recorder, user::ks_pcm_format(2, 44100, 16, 16)), 0u);
  ASSERT_EQ(recorder.set_state(ks::ks_state::run), 0u);
  EXPECT_EQ(set_data_format(recorder, user::ks_pcm_format(2, 48000, 32, 32)),
            common::win32_code_of(common::status_invalid_device_state));

  const std::size_t frame_samples = 480 * 2;
  const std::vector<std::int32_t> signal = test_signal(frame_samples * 20, 11);
  std::vector<std::uint64_t> wanted, played;
  ASSERT_EQ(pull_frames(recorder, 30, static_cast<std::uint32_t>(frame_samples * 2), wanted), 0u);
  ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
  ASSERT_EQ(push_samples(player, signal, frame_samples, 4, played), 0u);
  std::vector<std::int32_t> recorded, ignored;
  ASSERT_EQ(collect_samples(player, played, 4, ignored), 0u);
  ASSERT_EQ(collect_samples(recorder, wanted, 2, recorded), 0u);
  EXPECT_TRUE(holds_signal(recorded, signal, top_bits(16)));
}

TEST_F(IsochEngineTest, OutputPacketsFollowThePatternOfTheRate) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    plug_at(rate);
    run_ms(300);  // the device starts 100 frames ahead
    const std::vector<std::uint32_t> packets = output_packets();
    ASSERT_GE(packets.size(), 160u);
    for (std::size_t i = 0; i < 160; ++i) {
      const std::uint32_t frames = rate == 48000 ? 48 : (i % 10 == 0 ? 45 : 44);
      ASSERT_EQ(packets[i], frames * 6) << "packet " << i;
    }
    next_case();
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
  plug_at(48000, {}, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  // The device set each endpoint's rate as it started them.
  std::vector<std::uint8_t> endpoints;
  for (const sim::rate_request& r : interface->rate_requests()) {
    EXPECT_EQ(r.rate, 48000u);
    endpoints.push_back(r.endpoint);
  }
  std::sort(endpoints.begin(), endpoints.end());
  EXPECT_EQ(endpoints, (std::vector<std::uint8_t>{sim::interface_layout::output_endpoint,
                                                  sim::interface_layout::input_endpoint}));

  restarting_clients clients;
  output->set_direct_stream_hooks(&clients);
  const std::uint32_t start = restart_engines(10);
  run_ms(420);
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
  for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i], frames[i - 1] + (i == 290 ? 6 : 1)) << i;
}

// Direct-stream clients that flip at every fill and keep the end times
// they are given.
struct flipping_clients : usb::direct_stream_hooks {
  void output_mix(usb::stream_engine&, std::int32_t*, std::uint32_t, bool& flip) override { flip = true; }
  bool synchronisation_update(usb::stream_engine&, std::int64_t end_time, std::int64_t&) override {
    end_times.push_back(end_time);
    return false;
  }
  std::vector<std::int64_t> end_times;
};

// The transfers a start builds before any has completed carry no end time;
// after a restart they carry none either, never the run before's.
TEST_F(IsochEngineTest, ARestartsFirstFlipsCarryNoTimeOfTheRunBefore) {
  plug_at(48000, {}, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  flipping_clients clients;
  output->set_direct_stream_hooks(&clients);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    clients.end_times.clear();
    const std::uint32_t start = restart_engines(10);
    run_ms(100);
    ASSERT_GT(clients.end_times.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(clients.end_times[i], 0) << "fill " << i << " of the start";
    // The fourth fill follows the first completed transfer.
    EXPECT_EQ(clients.end_times[3], (std::int64_t{start} + 10) * 10000);
  }
  output->set_direct_stream_hooks(nullptr);
}

// Output and input frames of different sizes, in both orders of the
// streaming interfaces (so in both orders of the engines' starts): the
// output's packets follow its own frames.
TEST_F(IsochEngineTest, EachOutputEngineSizesItsPacketsFromItsOwnFrames) {
  for (const bool input_first : {false, true}) {
    SCOPED_TRACE(input_first ? "input first" : "output first");
    sim::interface_options options;
    options.with_channels(4, 2);
    if (input_first) options.with_input_first();
    plug_at(48000, options);
    user::ks_client player, recorder;
    std::vector<std::uint8_t> format;
    ASSERT_EQ(player.open_filter(filter_path("WAVEOUT01")), 0u);
    ASSERT_EQ(player.intersect(render_pin, pcm_range(16, 32, 48000, 4), &format), 0u);
    ASSERT_EQ(player.open_pin(render_pin, format), 0u);
    ASSERT_EQ(open_wave_pin(recorder, filter_path("WAVEIN01"), capture_pin, 48000), 0u);
    ASSERT_EQ(recorder.set_state(ks::ks_state::run), 0u);
    const std::vector<std::int32_t> signal = test_signal(480 * 4 * 20, 5);
    std::vector<std::uint64_t> played, recorded;
    ASSERT_EQ(pull_frames(recorder, 30, 480 * 2 * 4, recorded), 0u);
    ASSERT_EQ(player.set_state(ks::ks_state::run), 0u);
    ASSERT_EQ(push_samples(player, signal, 480 * 4, 4, played), 0u);
    std::vector<std::int32_t> captured, ignored;
    ASSERT_EQ(collect_samples(player, played, 4, ignored), 0u);
    ASSERT_EQ(collect_samples(recorder, recorded, 4, captured), 0u);

    const std::vector<std::uint32_t> packets = output_packets();
    ASSERT_GE(packets.size(), 200u);
    for (std::size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(packets[i], 48u * 4 * 3) << "packet " << i;
    // The input keeps the first two of the four looped channels.
    const std::vector<std::int32_t> wire = interface->captured_output();
    const std::size_t lead = first_nonzero(wire), start = first_nonzero(captured);
    ASSERT_EQ(lead % 4, 0u);
    ASSERT_EQ(start % 2, 0u);
    const std::size_t frames = signal.size() / 4;
    ASSERT_LE(lead + frames * 4, wire.size());
    ASSERT_LE(start + frames * 2, captured.size());
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t ch = 0; ch < 2; ++ch) ASSERT_EQ(captured[start + f * 2 + ch], wire[lead + f * 4 + ch]) << f;
    next_case();
  }
}

TEST_F(IsochEngineTest, MaxDescriptorsTransfersStayInFlightAndPacketCountsChangeLive) {
  plug_at(48000, {}, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  EXPECT_EQ(output->outstanding_transfers(), 3u);
  EXPECT_EQ(input->outstanding_transfers(), 3u);
  for (int ms = 0; ms < 200; ++ms) {
    run_ms(1);
    ASSERT_EQ(output->outstanding_transfers(), 3u) << ms;
    ASSERT_EQ(input->outstanding_transfers(), 3u) << ms;
  }
  const auto rate_of_transfers = [&](usb::IsochAudioEngine& engine) {
    const std::uint32_t before = engine.submitted_transfers();
    run_ms(200);
    return engine.submitted_transfers() - before;
  };
  EXPECT_EQ(rate_of_transfers(*output), 20u) << "10 ms transfers";
  ASSERT_EQ(set_parameter("isoch_packets_per_descriptor", 5), common::status_success);
  run_ms(100);  // the transfers already queued run out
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

// The kernel's work stalls while the bus runs on: the queued transfers run
// out, and the first transfer sent afterwards begins after a gap, which
// each engine counts once with its frames; a stream kept fed counts none.
TEST_F(IsochEngineTest, AQueueThatRanDryIsCountedOnceWithTheFramesItMissed) {
  plug_at(48000, {}, {{"max_descriptors", 3}, {"isoch_packets_per_descriptor", 10}});
  run_ms(200);
  for (const auto* engine : {output.get(), input.get()}) {
    EXPECT_EQ(engine->queue_underruns(), 0u);
    EXPECT_EQ(engine->missed_frames(), 0u);
  }
  // 30 frames were queued; for 50 the completions wait unprocessed.
  platform::the_clock().advance_ms(50);
  EXPECT_EQ(output->outstanding_transfers(), 3u) << "completed, not yet processed";
  run_ms(100);
  for (const auto* engine : {output.get(), input.get()}) {
    EXPECT_EQ(engine->queue_underruns(), 1u);
    // The gap: from the end of the last queued transfer (at most 30 frames
    // after the stall began) to the first frame after it ended.
    EXPECT_GE(engine->missed_frames(), 20u);
    EXPECT_LE(engine->missed_frames(), 51u);
  }
}

TEST_F(IsochEngineTest, ARemovalMidStreamRetiresEverySlotWithoutWaiting) {
  plug_at(48000);
  run_ms(150);
  const std::uint32_t submitted = output->submitted_transfers();
  ASSERT_GT(output->outstanding_transfers(), 0u);
  settle_workers();
  const std::int64_t before = platform::the_clock().now();
  unplug();
  // The transfers come back with the device-gone status at once; the
  // removal only waits for their completions to run.
  EXPECT_LE(platform::the_clock().now() - before, 5 * 10000);
  EXPECT_EQ(output->outstanding_transfers(), 0u);
  EXPECT_EQ(input->outstanding_transfers(), 0u);
  run_ms(50);
  EXPECT_EQ(output->submitted_transfers(), submitted) << "nothing is resubmitted";
  const std::int64_t stopped = platform::the_clock().now();
  output->stop();
  EXPECT_EQ(platform::the_clock().now(), stopped) << "a stop after the removal does not wait";
}

TEST_F(IsochEngineTest, StopCancelsTransfersInFlightAndFreesEverything) {
  plug_at(48000);
  stop_engines();
  const std::int64_t outstanding = platform::kernel::pool_outstanding();
  for (int cycle = 0; cycle < 5; ++cycle) {
    restart_engines();
    run_ms(30 + cycle * 7);
    stop_engines();
    EXPECT_EQ(output->outstanding_transfers(), 0u);
    EXPECT_EQ(platform::kernel::pool_outstanding(), outstanding) << "cycle " << cycle;
  }
}

// A stop on another thread while the test only pumps the deferred work:
// the cancelled transfers are retired by the pump, and the last one wakes
// the stop while virtual time stands still.
TEST_F(IsochEngineTest, AStopIsWokenByItsLastRetiredTransfer) {
  plug_at(48000);
  run_ms(150);
  ASSERT_GT(output->outstanding_transfers(), 0u);
  const std::int64_t before = platform::the_clock().now();
  std::future<void> stopped = std::async(std::launch::async, [&] { stop_engines(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    platform::kernel::pump();
  const bool woken = stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  EXPECT_TRUE(woken) << "the stop waited for time to pass";
  EXPECT_EQ(platform::the_clock().now(), before);
  // A stop that waits for time is let go, so that the test ends.
  while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) yelt::test::step_ms(1);
  EXPECT_EQ(output->outstanding_transfers(), 0u);
  EXPECT_EQ(input->outstanding_transfers(), 0u);
}

TEST_F(IsochEngineTest, EveryAllocationOfStartThatFailsFreesEverything) {
  plug_at(48000);
  stop_engines();
  const std::int64_t outstanding = platform::kernel::pool_outstanding();
  usb::lock_scope mutex(device()->device_mutex());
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
  plug_at(48000, {}, {{"max_descriptors", 4}, {"isoch_packets_per_descriptor", 1}});
  run_ms(150);  // the device starts 100 frames ahead
  settle_workers();  // the MIDI and HID workers have made their start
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
