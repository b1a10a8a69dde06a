// Direct-stream clients through the request path: creating and joining a
// block, refusals that leave nothing behind, the output mix and input copy,
// the block's flips and resynchronisation, release and re-creation, a page
// the client scribbles over, and an engine that goes.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "common/control_request.h"
#include "platform/core/process.h"
#include "platform/kernel/pool.h"
#include "platform/objects/objects.h"
#include "tests/usb/direct_stream_fixture.h"
#include "usb/saturating_mix.h"

namespace usb_test {
namespace {

using namespace common;
namespace objects = platform::objects;
namespace pk = platform::kernel;

// Makes an unnamed, unsignalled auto-reset event. If creation fails, the test fails and 0 is
// returned.
platform::handle new_event() {
  platform::handle h = 0;
  EXPECT_EQ(objects::create_event("", objects::event_reset::automatic, false, h), platform::status_success);
  return h;
}

// A zero-timeout wait. On an auto-reset event it also consumes the signal, which the
// one-event-per-flip check relies on.
bool signalled(platform::handle h) { return objects::wait_one(h, 0) == platform::wait_signalled_0; }

bool all_zero(const void* memory, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(memory);
  for (std::size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A created block's page starts with the client's initial counter (7 here) and -1 in every time,
// half and position field. Only client slot 0 is in use, and slots 1 to 31 are zero.
TEST_F(DirectStreamTest, CreateAndJoinShareOneZeroedPage) {
  const platform::handle event = new_event();
  auto request = buffers_request(false, {0, 1}, 256, sync_mode_event, event);
  request.initial_flip_counter = 7;
  const direct_buffers_request a = create(*out_session, request);
  ASSERT_NE(a.block_handle, 0u);
  ASSERT_NE(a.page_address, 0u);
  EXPECT_NE(a.output_buffers[0], 0u);
  EXPECT_NE(a.output_buffers[1], 0u);
  EXPECT_EQ(a.output_buffers[2], 0u);
  EXPECT_TRUE(all_zero(a.input_buffers, sizeof a.input_buffers));

  const stream_sync_block& p = page(a.page_address);
  EXPECT_EQ(p.running, 0u);
  EXPECT_EQ(p.current_half, -1);
  EXPECT_EQ(p.sync_mode, sync_mode_event);
  EXPECT_EQ(p.flip_counter, 7u);
  EXPECT_EQ(p.event_handle, event);
  for (int h = 0; h < 2; ++h) {
    EXPECT_EQ(p.latest_time[h], -1);
    EXPECT_EQ(p.earliest_time[h], -1);
  }
  EXPECT_EQ(p.last_flip_time, -1);
  EXPECT_EQ(p.position_spread, -1);
  EXPECT_EQ(p.clients[0].in_use, 1u);
  EXPECT_EQ(p.clients[0].reported_half, -1);
  EXPECT_EQ(p.clients[0].restart_time, -1);
  EXPECT_EQ(p.clients[0].output_position, -1);
  EXPECT_EQ(p.clients[0].engine_gone, 0u);
  EXPECT_TRUE(all_zero(&p.clients[1], sizeof p.clients[1] * 31));
  // Fresh memory reaches the client zeroed, to the end of its pages.
  EXPECT_TRUE(all_zero(reinterpret_cast<const std::uint8_t*>(&p) + sizeof p, 4096 - sizeof p));
  // The 256 frames × 4 bytes use 1024 of the 4096 bytes checked.
  EXPECT_TRUE(all_zero(samples(a.output_buffers[0]), 4096));
  EXPECT_TRUE(all_zero(samples(a.output_buffers[1]), 4096));

  // Joining from the input session returns the same block and page and takes slot 1.
  const direct_buffers_request b =
      create(*in_session, buffers_request(true, {0}, 256, sync_mode_event, 0, a.block_handle));
  EXPECT_EQ(b.block_handle, a.block_handle);
  EXPECT_EQ(b.page_address, a.page_address);
  EXPECT_NE(b.input_buffers[0], 0u);
  EXPECT_EQ(p.clients[1].in_use, 1u);
  EXPECT_EQ(device->direct_streams().block_count(), 1u);
  platform::close_handle(event);
}

TEST_F(DirectStreamTest, RefusedCreationsLeaveNothing) {
  platform::handle mutex = 0;
  ASSERT_EQ(objects::create_mutex("", false, mutex), platform::status_success);
  // Every refused row below must leave no block, no engine buffer and no pool memory behind.
  const std::int64_t outstanding = pk::pool_outstanding();
  struct row {
    const char* what;
    direct_buffers_request request;
    nt_status status;
  } rows[] = {
      {"mode 3", buffers_request(false, {0}, 256, 3), status_invalid_parameter},
      {"event mode without an event", buffers_request(false, {0}, 256, sync_mode_event, 0), status_invalid_parameter},
      {"a mutex for the event", buffers_request(false, {0}, 256, sync_mode_event, mutex), status_invalid_parameter},
      {"a handle the process lacks", buffers_request(false, {0}, 256, sync_mode_event, 0x7777),
       status_invalid_parameter},
      {"an unknown block", buffers_request(false, {0}, 256, sync_mode_polling, 0, 999), status_invalid_parameter},
      {"a channel the engine lacks", buffers_request(false, {8}, 256, sync_mode_polling), status_invalid_parameter},
      {"100 bytes", [] { auto r = buffers_request(false, {0}, 25, sync_mode_polling); return r; }(),
       status_invalid_parameter},
      {"another supported rate", [] {
         // 441 frames are 10 ms at 44100. The expected status is the one
         // direct_engine::apply_format answers.
         auto r = buffers_request(false, {0}, 441, sync_mode_polling);
         r.format.rate_bit = rate_bit_44100;
         return r;
       }(), status_reset_needed},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(create_status(*out_session, r.request), r.status) << r.what;
    EXPECT_EQ(device->direct_streams().block_count(), 0u) << r.what;
    EXPECT_EQ(out->buffer_count(), 0u) << r.what;
    EXPECT_EQ(pk::pool_outstanding(), outstanding) << r.what;
  }

  // A session that streams already cannot make a second client.
  const auto first = create(*out_session, buffers_request(false, {0}, 256, sync_mode_polling));
  // A session with a client is refused as busy, both for a new block and for joining its own
  // block, and slot 1 stays free.
  EXPECT_EQ(create_status(*out_session, buffers_request(false, {1}, 256, sync_mode_polling)), status_device_busy);
  EXPECT_EQ(create_status(*out_session, buffers_request(false, {1}, 256, sync_mode_polling, 0, first.block_handle)),
            status_device_busy);
  EXPECT_EQ(device->direct_streams().block_count(), 1u);
  EXPECT_EQ(out->buffer_count(), 1u);
  EXPECT_EQ(page(first.page_address).clients[1].in_use, 0u);
  platform::close_handle(mutex);
}

TEST_F(DirectStreamTest, JoinsOnlyFromTheSameProcessAndAtMost32) {
  // One creating session and 31 joining sessions fill the 32 client slots.
  const auto first = create(*out_session, buffers_request(false, {0}, 256, sync_mode_polling));
  // 31 more sessions of this process fill the block.
  std::vector<std::unique_ptr<client>> sessions;
  for (int i = 0; i < 31; ++i) {
    sessions.push_back(std::make_unique<client>(*device, in));
    create(*sessions.back(), buffers_request(true, {0}, 256, sync_mode_polling, 0, first.block_handle));
  }
  const std::uint32_t buffers = in->buffer_count();
  // The 33rd client is refused and adds no input buffer.
  EXPECT_EQ(create_status(*in_session, buffers_request(true, {0}, 256, sync_mode_polling, 0, first.block_handle)),
            status_insufficient_resources);
  EXPECT_EQ(in->buffer_count(), buffers);

  // A session of another process would get an address its process has no page at.
  sessions.pop_back();
  // Dropping one joined session freed its buffer and its slot. The stranger is still refused as
  // invalid, and the buffer count shows that no buffer was added for it.
  platform::simulated_process other("other client");
  {
    platform::process_scope scope(other);
    client stranger(*device, in);
    EXPECT_EQ(create_status(stranger, buffers_request(true, {1}, 256, sync_mode_polling, 0, first.block_handle)),
              status_invalid_parameter);
    EXPECT_EQ(in->buffer_count(), buffers - 1);
  }
  // A session of this process can then take the freed slot.
  EXPECT_EQ(create_status(*in_session, buffers_request(true, {0}, 256, sync_mode_polling, 0, first.block_handle)),
            status_success);
}

TEST_F(DirectStreamTest, OutOfMemoryAtEveryStepFreesWhatWasMade) {
  const std::int64_t outstanding = pk::pool_outstanding();
  const platform::handle event = new_event();
  bool made = false;
  // Fails the nth pool allocation for n = 1, 2, ... until a three-channel, event-mode creation
  // succeeds, so each allocation step gets one failure. The failure injection is reset with 0
  // right after the request, before the checks run.
  for (std::uint64_t n = 1; n < 40 && !made; ++n) {
    pk::pool_fail_nth_allocation(n);
    const nt_status status = create_status(*out_session, buffers_request(false, {0, 1, 5}, 256, sync_mode_event, event));
    pk::pool_fail_nth_allocation(0);
    if (status == status_success) {
      made = true;
      break;
    }
    EXPECT_EQ(status, status_insufficient_resources) << "allocation " << n;
    EXPECT_EQ(device->direct_streams().block_count(), 0u) << "allocation " << n;
    EXPECT_EQ(out->buffer_count(), 0u) << "allocation " << n;
    EXPECT_EQ(pk::pool_outstanding(), outstanding) << "allocation " << n;
  }
  EXPECT_TRUE(made);
  platform::close_handle(event);
}

// A device that refuses the buffer size fails the creation with its
// status and keeps nothing of it: no buffers, no block made for it, no
// client entry that would hold the block's flips, and the session may try
// again.
TEST_F(DirectStreamTest, ARefusedBufferSizeLeavesNoClientBehind) {
  const std::int64_t outstanding = pk::pool_outstanding();
  device->buffer_size_refusal = status_unsuccessful;
  EXPECT_EQ(create_status(*out_session, buffers_request(false, {0, 1}, 256, sync_mode_polling)), status_unsuccessful);
  EXPECT_EQ(device->direct_streams().block_count(), 0u);
  EXPECT_EQ(out->buffer_count(), 0u);
  EXPECT_EQ(pk::pool_outstanding(), outstanding);

  device->buffer_size_refusal = status_success;
  const auto a = create(*out_session, buffers_request(false, {0, 1}, 256, sync_mode_polling));
  device->buffer_size_refusal = status_unsuccessful;
  EXPECT_EQ(create_status(*in_session, buffers_request(true, {0}, 256, sync_mode_polling, 0, a.block_handle)),
            status_unsuccessful);
  EXPECT_EQ(in->buffer_count(), 0u);
  stream_sync_block& p = page(a.page_address);
  EXPECT_EQ(p.clients[1].in_use, 0u);
  // The first client alone flips the block.
  p.running = 1;
  for (int t = 0; t < 4; ++t) step(40);
  EXPECT_EQ(p.current_half, 1);
  EXPECT_EQ(p.flip_counter, 1u);
  device->buffer_size_refusal = status_success;
  // The session that was refused can join once the device accepts the size.
  EXPECT_EQ(create_status(*in_session, buffers_request(true, {0}, 256, sync_mode_polling, 0, a.block_handle)),
            status_success);
}

TEST_F(DirectStreamTest, MixAddsAndCaptureCopiesFromThePositionOn) {
  // 96 frames wrap inside the second 40-frame transfer... and the third.
  const auto a = create(*out_session, buffers_request(false, {1, 6}, 96, sync_mode_polling));
  const auto b = create(*in_session, buffers_request(true, {2}, 96, sync_mode_polling, 0, a.block_handle));
  for (int i = 0; i < 96; ++i) {
    samples(a.output_buffers[1])[i] = 1000 + i;
    samples(a.output_buffers[6])[i] = -i;
  }
  in_capture.assign(40 * 8, 0);
  // Each captured value is frame × 10 + channel, so the input buffer check can tell both the
  // absolute frame and the channel.
  auto feed = [&](int first) {
    for (int f = 0; f < 40; ++f)
      for (int c = 0; c < 8; ++c) in_capture[f * 8 + c] = (first + f) * 10 + c;
  };

  // Nothing moves while the page does not run.
  feed(0);
  step(40);
  EXPECT_TRUE(all_zero(out_mix.data(), out_mix.size() * 4));
  EXPECT_TRUE(all_zero(samples(b.input_buffers[2]), 96 * 4));

  page(a.page_address).running = 1;
  for (int t = 0; t < 3; ++t) {
    feed(t * 40);
    step(40);
    for (int f = 0; f < 40; ++f) {
      const int at = (t * 40 + f) % 96;
      EXPECT_EQ(out_mix[f * 8 + 1], 1000 + at) << t << "/" << f;
      EXPECT_EQ(out_mix[f * 8 + 6], -at) << t << "/" << f;
      EXPECT_EQ(out_mix[f * 8 + 0], 0);
      EXPECT_EQ(samples(b.input_buffers[2])[at], (t * 40 + f) * 10 + 2) << t << "/" << f;
    }
  }
}

// Transfers longer than the mixer's tiles, wrapping inside them, with two
// clients adding into one channel: every sample is the saturating sum in
// the clients' order, and the capture lands in every input buffer.
TEST_F(DirectStreamTest, LongTransfersCrossTilesAndWrapWithEveryClientAdded) {
  // 300-frame transfers over 640-frame buffers: the third transfer covers positions 600 to 899 and
  // wraps at its frame 40.
  constexpr int length = 640, transfer = 300;
  const auto a = create(*out_session, buffers_request(false, {0, 3, 7}, length, sync_mode_polling));
  const auto in = create(*in_session, buffers_request(true, {0, 5}, length, sync_mode_polling, 0, a.block_handle));
  client second(*device, out);
  // The second session gives no block handle, so it gets a block of its own, with a page that must
  // be started separately.
  const auto b = create(second, buffers_request(false, {3}, length, sync_mode_polling));
  for (int i = 0; i < length; ++i) {
    samples(a.output_buffers[0])[i] = i * 3;
    samples(a.output_buffers[3])[i] = INT_MAX - i;
    samples(a.output_buffers[7])[i] = -i;
    samples(b.output_buffers[3])[i] = i % 2 != 0 ? 50 : INT_MIN;
  }
  page(a.page_address).running = 1;
  page(b.page_address).running = 1;
  for (int t = 0; t < 4; ++t) {
    in_capture.assign(std::size_t{transfer} * 8, 0);
    for (int f = 0; f < transfer; ++f)
      for (int c = 0; c < 8; ++c) in_capture[f * 8 + c] = (t * transfer + f) * 10 + c;
    step(transfer);
    for (int f = 0; f < transfer; ++f) {
      const int at = (t * transfer + f) % length;
      SCOPED_TRACE(std::to_string(t) + "/" + std::to_string(f));
      ASSERT_EQ(out_mix[f * 8 + 0], at * 3);
      // Channel 3 must be a's sample plus b's, added with saturation in that order; channel 1
      // belongs to no client and stays 0.
      ASSERT_EQ(out_mix[f * 8 + 3], usb::saturating_mix_add(INT_MAX - at, at % 2 != 0 ? 50 : INT_MIN));
      ASSERT_EQ(out_mix[f * 8 + 7], -at);
      ASSERT_EQ(out_mix[f * 8 + 1], 0);
      ASSERT_EQ(samples(in.input_buffers[0])[at], (t * transfer + f) * 10);
      ASSERT_EQ(samples(in.input_buffers[5])[at], (t * transfer + f) * 10 + 5);
    }
  }
}

TEST_F(DirectStreamTest, MixSaturatesAndHonoursMuteAndExclusive) {
  // Two separate blocks add into channel 0: INT_MAX − 5 plus 100 would overflow, so the mix clips.
  const auto a = create(*out_session, buffers_request(false, {0}, 96, sync_mode_polling));
  client second(*device, out);
  const auto b = create(second, buffers_request(false, {0}, 96, sync_mode_polling));  // a block of its own
  for (int i = 0; i < 96; ++i) {
    samples(a.output_buffers[0])[i] = INT_MAX - 5;
    samples(b.output_buffers[0])[i] = 100;
  }
  page(a.page_address).running = 1;
  page(b.page_address).running = 1;
  step(8);
  EXPECT_EQ(out_mix[0], INT_MAX) << "two loud clients clip at full scale";

  // With b's page marked exclusive, only b is heard. Once b stops running its flag is ignored, and
  // a alone is heard.
  page(b.page_address).flags = sync_flag_exclusive;
  step(8);
  EXPECT_EQ(out_mix[0], 100) << "only the exclusive client is heard";
  page(b.page_address).running = 0;
  step(8);
  EXPECT_EQ(out_mix[0], INT_MAX - 5) << "a stopped page's exclusive flag has no say";

  // Setting mute_asio silences the direct-stream mix altogether.
  set_parameter("mute_asio", 1);
  step(8);
  EXPECT_EQ(out_mix[0], 0);
}

TEST_F(DirectStreamTest, BlockFlipsOnceEveryClientReportedTheHalf) {
  const platform::handle event = new_event();
  // 480 frames: halves of 240; the output moves 48 frames a transfer, the
  // input 70, so the input reaches each half first and further.
  const auto a = create(*out_session, buffers_request(false, {0, 1}, 480, sync_mode_event, event));
  create(*in_session, buffers_request(true, {0}, 480, sync_mode_event, 0, a.block_handle));
  stream_sync_block& p = page(a.page_address);
  p.running = 1;
  std::vector<std::int32_t> mix, capture(70 * 8, 0);
  std::int64_t t = 0;
  // Input transfers advance the shared clock t by 12500 and output transfers by 10000, in 100 ns
  // units, so the order of the calls decides each report's time.
  auto input_transfers = [&](int n) {
    for (int i = 0; i < n; ++i) in->transfer(capture, 70, t += 12500);
  };
  auto output_transfers = [&](int n) {
    for (int i = 0; i < n; ++i) out->transfer(mix, 48, t += 10000);
  };

  // The input ends at positions 70, 140, 210 and 280, at times 12500 to 50000. 280 passes 240, so
  // it reports half 1 at 50000.
  input_transfers(4);  // input at 280: reported half 1
  EXPECT_EQ(p.clients[1].reported_half, 1);
  EXPECT_EQ(p.clients[1].input_time[1], 50000);
  EXPECT_EQ(p.clients[1].input_position, 280);
  EXPECT_EQ(p.current_half, -1) << "the output has not reported yet";
  EXPECT_EQ(p.flip_counter, 0u);
  EXPECT_FALSE(signalled(event));

  // Five output transfers bring t to 100000 and the output to 240. Its report completes the
  // block's flip: the times span 50000 to 100000, and the spread is 280 − 240 = 40.
  output_transfers(5);  // output at 240
  EXPECT_EQ(p.current_half, 1);
  EXPECT_EQ(p.flip_counter, 1u);
  EXPECT_EQ(p.report_valid, 1u);
  EXPECT_EQ(p.earliest_time[1], 50000);
  EXPECT_EQ(p.latest_time[1], 100000);
  EXPECT_EQ(p.last_flip_time, 100000);
  EXPECT_EQ(p.clients[0].output_position, 240);
  EXPECT_EQ(p.position_spread, 40);
  EXPECT_TRUE(signalled(event));
  EXPECT_FALSE(signalled(event)) << "one event per flip";

  // Half 0 after the wrap: the input at 10, the output at 0.
  input_transfers(3);
  EXPECT_EQ(p.flip_counter, 1u);
  // The input at 490 wrapped to 10 and reported half 0 at 137500. The output reaches 480, which
  // wraps to 0, at 187500, giving a spread of 10 − 0 = 10.
  output_transfers(5);
  EXPECT_EQ(p.current_half, 0);
  EXPECT_EQ(p.flip_counter, 2u);
  EXPECT_EQ(p.position_spread, 10);
  EXPECT_EQ(p.earliest_time[0], 137500);
  EXPECT_EQ(p.latest_time[0], 187500);
  EXPECT_TRUE(signalled(event));
  platform::close_handle(event);
}

// One engine starts some frames before the other (its transfers were
// queued earlier); then both move 48 frames a millisecond, in either order
// within it. Halves of 128 frames: whatever the lead, even about a half,
// the block flips into each half as the later client reaches it, 2 or 3 ms
// apart, alternating, once it has settled on which client is later (a
// lead above a half makes the other client the later one).
TEST_F(DirectStreamTest, BlockFlipsEveryHalfWhateverTheClientsLieApart) {
  // For each combination, fresh sessions make a new block. The leading engine first moves lead
  // frames alone, 1 ms apart, in 48-frame transfers with a shorter last one (lead 112: 48, 48,
  // 16).
  constexpr std::uint32_t length = 256, transfer = 48, milliseconds = 120;
  for (const bool output_leads : {true, false})
    for (const bool output_first : {true, false})
      for (const std::uint32_t lead : {0u, 32u, 96u, 112u, 128u, 144u, 160u, 224u}) {
        SCOPED_TRACE(std::string(output_leads ? "output" : "input") + " leads by " + std::to_string(lead) +
                     (output_first ? ", output first" : ", input first"));
        client out_client(*device, out), in_client(*device, in);
        const auto a = create(out_client, buffers_request(false, {0}, length, sync_mode_polling));
        create(in_client, buffers_request(true, {0}, length, sync_mode_polling, 0, a.block_handle));
        stream_sync_block& p = page(a.page_address);
        p.running = 1;
        std::vector<std::int32_t> mix, capture;
        std::int64_t t = 0;
        auto move = [&](bool output, std::uint32_t frames) {
          if (output)
            out->transfer(mix, frames, t);
          else
            in->transfer(capture, frames, t);
        };
        for (std::uint32_t left = lead; left != 0; left -= std::min(left, transfer)) {
          t += 10000;
          move(output_leads, std::min(left, transfer));
        }
        std::uint32_t flips = p.flip_counter, last_flip_ms = 0, longest_gap = 0;
        std::int32_t half = p.current_half;
        for (std::uint32_t ms = 1; ms <= milliseconds; ++ms) {
          t += 10000;
          move(output_first, transfer);
          move(!output_first, transfer);
          // Each flip must raise the counter by exactly one and change the half.
          if (p.flip_counter == flips) continue;
          ASSERT_EQ(p.flip_counter, flips + 1) << "at " << ms << " ms";
          ASSERT_NE(p.current_half, half) << "at " << ms << " ms";
          // Gaps count only after the third flip, so the settling at the start is excluded.
          if (p.flip_counter > 3) longest_gap = std::max(longest_gap, ms - last_flip_ms);
          flips = p.flip_counter;
          half = p.current_half;
          last_flip_ms = ms;
        }
        EXPECT_LE(longest_gap, 3u);
        // 120 ms × 48 frames / 128 is 45 halves; at least 43 flips are expected.
        EXPECT_GE(flips, milliseconds * transfer / (length / 2) - 2);
        out_client.close();
        in_client.close();
      }
}

// A restart time is set on client 0's slot and a resync is requested. Over ten 48-frame steps it
// must be handed back exactly once and acknowledged. restart is reset before every step, so each
// hand-over is counted once.
TEST_F(DirectStreamTest, ResynchronisationHandsTheRestartTimeOnce) {
  const auto a = create(*out_session, buffers_request(false, {0}, 96, sync_mode_polling));
  stream_sync_block& p = page(a.page_address);
  p.running = 1;
  p.clients[0].restart_time = 123450000;
  p.resync_request = 1;
  int handed = 0;
  for (int i = 0; i < 10; ++i) {
    restart = -1;
    step(48);
    if (restart != -1) {
      ++handed;
      EXPECT_EQ(restart, 123450000);
    }
  }
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(p.clients[0].resync_acknowledged, 1u);
  // The client asks again by clearing its acknowledgement.
  p.clients[0].resync_acknowledged = 0;
  p.clients[0].restart_time = 5;
  restart = -1;
  for (int i = 0; i < 2; ++i) step(48);
  EXPECT_EQ(restart, 5);
}

TEST_F(DirectStreamTest, ReleaseCreateAgainAndCloseLeakNothing) {
  // With dynamic_isoch_buffer set, the direct buffer size decides the packets per descriptor; with
  // no direct client left, the count returns to 10.
  set_parameter("dynamic_isoch_buffer", 1);
  const std::int64_t outstanding = pk::pool_outstanding();
  auto packets = [&] { return device->live_parameters().get(usb::usb_param_isoch_packets_per_descriptor); };
  platform::simulated_process& self = platform::current_process();
  for (int cycle = 0; cycle < 3; ++cycle) {
    const auto a = create(*out_session, buffers_request(false, {0, 1}, 256, sync_mode_polling));
    const auto b = create(*in_session, buffers_request(true, {3}, 256, sync_mode_polling, 0, a.block_handle));
    EXPECT_EQ(packets(), 1u) << "256 frames at 48000 Hz are 5 ms";
    page(a.page_address).running = 1;
    for (int i = 0; i < 12; ++i) step(48);
    EXPECT_GT(page(a.page_address).flip_counter, 0u);

    // Releasing the output's buffers unmaps them but keeps the page, because the input client
    // still belongs to the block.
    ASSERT_EQ(out_session->send_record(ctrl_release_buffers, release_request(a)).status, status_success);
    EXPECT_EQ(packets(), 1u) << "the input client still streams";
    EXPECT_FALSE(pk::has_view(self, a.output_buffers[0]));
    EXPECT_TRUE(pk::has_view(self, a.page_address));
    // Request 2 releases the client; its buffers stay until request 12.
    ASSERT_EQ(in_session->send(ctrl_close, {0, 0, 0, 0}).status, status_success);
    EXPECT_EQ(device->direct_streams().block_count(), 0u);
    EXPECT_FALSE(pk::has_view(self, a.page_address));
    EXPECT_EQ(packets(), 10u);
    EXPECT_TRUE(pk::has_view(self, b.input_buffers[3]));
    EXPECT_EQ(in->buffer_count(), 1u);
    ASSERT_EQ(in_session->send_record(ctrl_release_buffers, release_request(b)).status, status_success);
    EXPECT_EQ(in->buffer_count(), 0u);
    EXPECT_FALSE(pk::has_view(self, b.input_buffers[3]));
    EXPECT_EQ(pk::pool_outstanding(), outstanding);
  }

  // Closing without request 12 frees everything (the session's own record too).
  const auto a = create(*out_session, buffers_request(false, {0}, 256, sync_mode_polling));
  out_session->close();
  // The closed session's own pool record is freed too, so the pool ends one below the count taken
  // at the start.
  const std::int64_t session_record = 1;
  EXPECT_EQ(device->direct_streams().block_count(), 0u);
  EXPECT_EQ(out->buffer_count(), 0u);
  EXPECT_FALSE(pk::has_view(self, a.page_address));
  EXPECT_FALSE(pk::has_view(self, a.output_buffers[0]));
  EXPECT_EQ(pk::pool_outstanding(), outstanding - session_record);
  EXPECT_EQ(packets(), 10u);
}

TEST_F(DirectStreamTest, HostilePageValuesNeverSteerTheDriver) {
  // Fuzzes the page. Each round overwrites about a quarter of its 32-bit words, a third of them
  // with 1000, the rest with random values, then forces running on. The fixed seed repeats the
  // sequence. Each 48-frame step covers half of the 96-frame buffer, so any flip must land on half
  // 0 or 1, and flips must keep coming.
  const auto a = create(*out_session, buffers_request(false, {0}, 96, sync_mode_polling));
  create(*in_session, buffers_request(true, {0}, 96, sync_mode_polling, 0, a.block_handle));
  stream_sync_block& p = page(a.page_address);
  std::mt19937 random(19);
  std::uint32_t flips = 0;
  std::uint32_t counter_before = 0;
  in_capture.assign(48 * 8, 0);
  for (int i = 0; i < 400; ++i) {
    // Everything the client can write, and what it should not.
    auto* words = reinterpret_cast<std::uint32_t*>(&p);
    for (std::size_t w = 0; w < sizeof p / 4; ++w)
      if (random() % 4 == 0) words[w] = random() % 3 == 0 ? 1000 : static_cast<std::uint32_t>(random());
    p.running = 1;
    counter_before = p.flip_counter;
    step(48);
    if (p.flip_counter != counter_before) {
      ++flips;
      EXPECT_TRUE(p.current_half == 0 || p.current_half == 1);
    }
  }
  EXPECT_GT(flips, 100u) << "both clients keep reporting each half";
}

TEST_F(DirectStreamTest, EngineGoneKeepsBuffersReadableAndUntouched) {
  // After unlink_engine, the client's slot has bit 0 of engine_gone set and its buffer stays
  // mapped with its content. Further steps neither mix it nor flip the block, and closing the
  // session drops the block and unmaps the buffer.
  const auto a = create(*out_session, buffers_request(false, {0}, 96, sync_mode_polling));
  stream_sync_block& p = page(a.page_address);
  p.running = 1;
  samples(a.output_buffers[0])[0] = 77;
  step(48);
  device->unlink_engine(out);
  EXPECT_EQ(p.clients[0].engine_gone & 1u, 1u);
  EXPECT_EQ(samples(a.output_buffers[0])[0], 77) << "still mapped for the client's thread";
  const std::uint32_t counter = p.flip_counter;
  for (int i = 0; i < 4; ++i) step(48);
  EXPECT_TRUE(all_zero(out_mix.data(), out_mix.size() * 4));
  EXPECT_EQ(p.flip_counter, counter);
  out_session->close();
  EXPECT_EQ(device->direct_streams().block_count(), 0u);
  EXPECT_FALSE(pk::has_view(platform::current_process(), a.output_buffers[0]));
}

}  // namespace
}  // namespace usb_test
