// Pin streams on an engine: the device mutex rule, sharing, ring sizes
// read live at each add, the ring's full and empty states, slot growth and
// the release of a session's pins.

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/kernel/pool.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/directions.h"
#include "tests/usb/engine_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/filter_context.h"
#include "usb/pin_ring.h"

namespace usb_test {
namespace {

using usb::format_record;

const format_record stereo_out = pcm(out, 2, 32, 32);
const format_record midi_out{usb::format_kind_midi, out, 0, 0, 0, 1, 0, 0};
const format_record midi_in{usb::format_kind_midi, in, 0, 0, 0, 1, 0, 0};

class PinStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::kernel::pool_fail_nth_allocation(0); }

  engine_services services;
  token_pin pins[3];
};

// Without services.mutex held, add answers status_unsuccessful and leaves the engine with no pin.
TEST_F(PinStreamTest, AddRemoveAndStartNeedTheDeviceMutex) {
  base_engine engine(services, stereo_out);
  EXPECT_EQ(engine.add_pin_stream(&pins[0], nullptr, stereo_out, 1), common::status_unsuccessful);
  EXPECT_EQ(engine.pin_count(), 0u);
  {
    // The lock lives only to the closing brace, so the start and remove calls that follow run
    // unlocked and must fail, while the pin stays added.
    usb::lock_scope mutex(services.mutex);
    ASSERT_EQ(engine.add_pin_stream(&pins[0], nullptr, stereo_out, 1), common::status_success);
  }
  EXPECT_EQ(engine.start_pin_stream(&pins[0]), common::status_unsuccessful);
  EXPECT_EQ(engine.remove_pin_stream(&pins[0]), common::status_unsuccessful);
  EXPECT_EQ(engine.pin_count(), 1u);
  // Stop needs no mutex.
  EXPECT_EQ(engine.stop_pin_stream(&pins[0]), common::status_success);

  // Held to the end of the test, so start and both removes run under the device mutex.
  usb::lock_scope mutex(services.mutex);
  EXPECT_EQ(engine.start_pin_stream(&pins[0]), common::status_success);
  EXPECT_EQ(engine.remove_pin_stream(&pins[0]), common::status_success);
  EXPECT_EQ(engine.pin_count(), 0u);
  // A second remove of a pin that is no longer there is refused with status_unsuccessful, not
  // treated as done.
  EXPECT_EQ(engine.remove_pin_stream(&pins[0]), common::status_unsuccessful);
}

// Zero channels and the wrong direction are both refused with status_invalid_parameter, and
// neither leaves a pin behind.
TEST_F(PinStreamTest, AFormatThatFailsTheCheckIsRefused) {
  base_engine engine(services, stereo_out);
  usb::lock_scope mutex(services.mutex);
  EXPECT_EQ(engine.add_pin_stream(&pins[0], nullptr, pcm(out, 0, 32, 32), 1), common::status_invalid_parameter);
  EXPECT_EQ(engine.add_pin_stream(&pins[0], nullptr, pcm(in, 2, 32, 32), 1), common::status_invalid_parameter);
  EXPECT_EQ(engine.pin_count(), 0u);
}

// Each case adds two pins of the same format; the first always succeeds and the second shows
// whether the live device_sharing value lets a channel be shared. MIDI output is busy even with
// sharing on, while MIDI input follows the parameter.
TEST_F(PinStreamTest, SharingRule) {
  struct sharing_case {
    const char* what;
    format_record format;
    std::uint32_t device_sharing;
    common::nt_status second;
  };
  const sharing_case cases[] = {
      {"shared PCM", stereo_out, 1, common::status_success},
      {"exclusive PCM", stereo_out, 0, common::status_device_busy},
      {"MIDI output even when shared", midi_out, 1, common::status_device_busy},
      {"shared MIDI input", midi_in, 1, common::status_success},
      {"exclusive MIDI input", midi_in, 0, common::status_device_busy},
  };
  // A fresh engine per case means the first add never meets a pin left by an earlier case;
  // services, and with it the live parameter, carries over, so each case sets its own value.
  for (const auto& c : cases) {
    services.live.set(usb::usb_param_device_sharing, c.device_sharing);
    base_engine engine(services, c.format);
    usb::lock_scope mutex(services.mutex);
    EXPECT_EQ(engine.add_pin_stream(&pins[0], nullptr, c.format, 1), common::status_success) << c.what;
    EXPECT_EQ(engine.add_pin_stream(&pins[1], nullptr, c.format, 1), c.second) << c.what;
  }
}

// A channel stays taken while any buffer of it is left, however
// "device_sharing" changed since the buffers were made; freeing one buffer
// or closing its session are the same.
TEST_F(PinStreamTest, AChannelIsTakenWhileAnyOfItsBuffersIsLeft) {
  struct mark_case {
    const char* what;
    std::uint32_t sharing_at_free;  // live value when the first buffer goes
    bool by_session_close;
  };
  const mark_case cases[] = {
      {"freed with sharing on", 1, false},
      {"freed with sharing off", 0, false},
      {"session closed with sharing on", 1, true},
      {"session closed with sharing off", 0, true},
  };
  yelt::test::ScopedMachine machine;  // the buffers are mapped into its process
  test_device device;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base_engine engine(services, stereo_out);
    // The no-op deleter lets FilterContext hold the stack engine through a shared_ptr without
    // deleting it when the context goes.
    auto shared = std::shared_ptr<usb::stream_engine>(&engine, [](usb::stream_engine*) {});
    std::uint32_t a0 = 0, b0 = 0, a1 = 0, c0 = 0, c1 = 0;
    // Session 1 takes channels 0 and 1 and session 2 channel 0, as sharing allows.
    services.live.set(usb::usb_param_device_sharing, 1);
    // The first argument is the session and the second the channel, as the comment above these
    // calls reads them; the buffer's id comes back through the last argument.
    ASSERT_EQ(engine.allocate_channel_buffer(1, 0, 64, a0), common::status_success);
    ASSERT_EQ(engine.allocate_channel_buffer(1, 1, 64, a1), common::status_success);
    ASSERT_EQ(engine.allocate_channel_buffer(2, 0, 64, b0), common::status_success);
    // Session 2's buffer goes: channel 0 is still session 1's.
    services.live.set(usb::usb_param_device_sharing, c.sharing_at_free);
    if (c.by_session_close) {
      usb::FilterContext session(device, shared, 0);
      session.session_id = 2;
      // The session is opened before its close so that on_filter_closed has a session to end, as
      // ClosingASessionRemovesOnlyItsPins shows by the count falling to 0.
      engine.on_session_opened();
      engine.on_filter_closed(session);
    } else {
      ASSERT_EQ(engine.free_channel_buffer(2, b0), common::status_success);
    }
    // With sharing off, a request for channel 0 can only succeed if no buffer of it is left, so
    // status_device_busy proves session 1 still holds it.
    services.live.set(usb::usb_param_device_sharing, 0);
    EXPECT_EQ(engine.allocate_channel_buffer(3, 0, 64, c0), common::status_device_busy) << "channel 0 is taken";
    // Session 1 lets channel 0 go and keeps channel 1: channel 0 is free
    // again, whatever sharing said when it went.
    services.live.set(usb::usb_param_device_sharing, 1);
    // Sharing is on at this free and off at the next request, so the result cannot depend on the
    // value at the time of the free.
    ASSERT_EQ(engine.free_channel_buffer(1, a0), common::status_success);
    services.live.set(usb::usb_param_device_sharing, 0);
    EXPECT_EQ(engine.allocate_channel_buffer(3, 0, 64, c0), common::status_success) << "channel 0 is free";
    // Channel 1 keeps session 1's buffer, so it stays busy even though channel 0 was freed.
    EXPECT_EQ(engine.allocate_channel_buffer(3, 1, 64, c1), common::status_device_busy) << "channel 1 is taken";
  }
}

TEST_F(PinStreamTest, RingSizeIsTheLiveParameterWhenThePinIsAdded) {
  base_engine wave(services, stereo_out);
  base_engine midi(services, midi_in);
  usb::lock_scope mutex(services.mutex);
  // Wave and MIDI pins read different parameters, 2 and 300 here, so each engine must pick the one
  // for its kind.
  services.live.set(usb::usb_param_def_wave_ks_buffers, 2);
  services.live.set(usb::usb_param_def_midi_ks_buffers, 300);
  ASSERT_EQ(wave.add_pin_stream(&pins[0], nullptr, stereo_out, 1), common::status_success);
  ASSERT_EQ(midi.add_pin_stream(&pins[0], nullptr, midi_in, 1), common::status_success);
  // Changed after the first wave pin was added: its ring keeps 2 slots, and only the pin added
  // next gets 32.
  services.live.set(usb::usb_param_def_wave_ks_buffers, 32);
  ASSERT_EQ(wave.add_pin_stream(&pins[1], nullptr, stereo_out, 1), common::status_success);

  // find_pin_stream is called with the engine's spin lock held in every test of this document.
  platform::kernel::spin_lock_guard guard(wave.engine_lock());
  EXPECT_EQ(wave.find_pin_stream(&pins[0])->ring.slot_count(), 2u);
  EXPECT_EQ(wave.find_pin_stream(&pins[1])->ring.slot_count(), 32u);
  EXPECT_EQ(midi.find_pin_stream(&pins[0])->ring.slot_count(), 300u);
}

TEST_F(PinStreamTest, OutOfMemoryAtAddLeavesNothingBehind) {
  base_engine engine(services, stereo_out);
  usb::lock_scope mutex(services.mutex);
  const std::int64_t before = platform::kernel::pool_outstanding();
  // Failing first the first and then the second pool allocation checks that add gives back
  // whatever it had already taken before the failure, so the outstanding count returns to its
  // starting value.
  for (std::uint64_t nth : {1, 2}) {
    platform::kernel::pool_fail_nth_allocation(nth);
    EXPECT_EQ(engine.add_pin_stream(&pins[0], nullptr, stereo_out, 1), common::status_insufficient_resources);
    EXPECT_EQ(platform::kernel::pool_outstanding(), before);
    EXPECT_EQ(engine.pin_count(), 0u);
  }
}

TEST_F(PinStreamTest, StartClearsTheCountersAndTakesTheTime) {
  base_engine engine(services, stereo_out);
  usb::lock_scope mutex(services.mutex);
  ASSERT_EQ(engine.add_pin_stream(&pins[0], nullptr, stereo_out, 1), common::status_success);
  // The pointer is kept past the guard; it stays valid because the pin is not removed until the
  // engine goes.
  usb::PinStream* stream = nullptr;
  {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    stream = engine.find_pin_stream(&pins[0]);
    stream->pin_bytes = 99;
    stream->engine_bytes = 98;
  }
  // Taken before start, so the start time can only be equal or later.
  const std::int64_t before = platform::the_clock().now();
  ASSERT_EQ(engine.start_pin_stream(&pins[0]), common::status_success);
  EXPECT_TRUE(stream->running);
  EXPECT_EQ(stream->pin_bytes, 0u);
  EXPECT_EQ(stream->engine_bytes, 0u);
  EXPECT_GE(stream->start_time, before);
  ASSERT_EQ(engine.stop_pin_stream(&pins[0]), common::status_success);
  EXPECT_FALSE(stream->running);
}

TEST_F(PinStreamTest, ClosingASessionRemovesOnlyItsPins) {
  base_engine engine(services, stereo_out);
  auto shared = std::shared_ptr<usb::stream_engine>(&engine, [](usb::stream_engine*) {});
  {
    usb::lock_scope mutex(services.mutex);
    // Pins 0 and 2 belong to session 5 and pin 1 to session 6.
    ASSERT_EQ(engine.add_pin_stream(&pins[0], nullptr, stereo_out, 5), common::status_success);
    ASSERT_EQ(engine.add_pin_stream(&pins[1], nullptr, stereo_out, 6), common::status_success);
    ASSERT_EQ(engine.add_pin_stream(&pins[2], nullptr, stereo_out, 5), common::status_success);
  }
  engine.on_session_opened();
  test_device device;
  usb::FilterContext session(device, shared, 0);
  session.session_id = 5;
  // Closing session 5 removes pins 0 and 2, leaves pin 1 of session 6, and brings the session
  // count from 1 to 0.
  engine.on_filter_closed(session);
  EXPECT_EQ(engine.pin_count(), 1u);
  EXPECT_EQ(engine.session_count(), 0u);
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  EXPECT_EQ(engine.find_pin_stream(&pins[0]), nullptr);
  EXPECT_NE(engine.find_pin_stream(&pins[1]), nullptr);
  EXPECT_EQ(engine.find_pin_stream(&pins[2]), nullptr);
}

// The ring on its own.

TEST(PinRing, HoldsOneFrameFewerThanItsSlotsInOrder) {
  // A ring of n slots takes n - 1 frames before producer_slot returns nullptr: 1 frame for 2 slots
  // and 31 for 32.
  for (std::uint32_t slots : {2u, 32u}) {
    usb::pin_ring ring;
    ASSERT_TRUE(ring.create(slots));
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.consumer_slot(), nullptr);
    // Several laps, so that both indexes wrap.
    std::uint8_t next_in = 0, next_out = 0;
    for (int lap = 0; lap < 3; ++lap) {
      // With 2 slots each lap moves both indexes by one slot, so over three laps both pass the
      // ring's end; with 32 slots each index moves 31 slots a lap.
      for (std::uint32_t i = 0; i + 1 < slots; ++i) {
        usb::ring_slot* slot = ring.producer_slot(1);
        ASSERT_NE(slot, nullptr) << slots;
        slot->buffer[0] = next_in++;
        slot->length = 1;
        ring.commit_produced();
      }
      EXPECT_TRUE(ring.full()) << slots;
      EXPECT_EQ(ring.producer_slot(1), nullptr) << slots;
      EXPECT_EQ(ring.filled(), slots - 1);
      for (std::uint32_t i = 0; i + 1 < slots; ++i) {
        usb::ring_slot* slot = ring.consumer_slot();
        ASSERT_NE(slot, nullptr);
        // Frames come out in the order they went in, checked by the running byte counters.
        EXPECT_EQ(slot->buffer[0], next_out++);
        ring.release_consumed();
      }
      EXPECT_TRUE(ring.empty());
    }
  }
}

TEST(PinRing, SlotsGrowToTheLargestFrameAndWaitWhenTheyCannot) {
  usb::pin_ring ring;
  ASSERT_TRUE(ring.create(2));
  // A 3-byte request still gets a slot of minimum_slot_bytes.
  usb::ring_slot* slot = ring.producer_slot(3);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->capacity, usb::minimum_slot_bytes);
  // Committing and releasing at once returns the ring to empty while moving both indexes on by
  // one.
  ring.commit_produced();
  ring.release_consumed();

  // The ring's next slot is the other one; go round to come back to this.
  ASSERT_NE(ring.producer_slot(1), nullptr);
  ring.commit_produced();
  ring.release_consumed();

  std::uint8_t* const small_buffer = slot->buffer;
  // The next pool allocation fails, so growing the slot to 400 bytes cannot succeed.
  platform::kernel::pool_fail_nth_allocation(1);
  EXPECT_EQ(ring.producer_slot(400), nullptr);  // cannot grow: the frame waits
  // A failed growth keeps the old buffer and capacity and commits nothing, so the frame can be
  // offered again later.
  EXPECT_EQ(slot->buffer, small_buffer);
  EXPECT_EQ(slot->capacity, usb::minimum_slot_bytes);
  EXPECT_TRUE(ring.empty());

  // The retry lands on the same slot and grows it to exactly the requested 400 bytes.
  usb::ring_slot* grown = ring.producer_slot(400);
  ASSERT_EQ(grown, slot);
  EXPECT_EQ(grown->capacity, 400u);
  ring.commit_produced();
  ring.release_consumed();
  ASSERT_NE(ring.producer_slot(1), nullptr);
  ring.commit_produced();
  ring.release_consumed();
  // A later 10-byte frame gets the same slot still at 400 bytes: slots keep their largest size.
  EXPECT_EQ(ring.producer_slot(10)->capacity, 400u);  // never shrinks
  platform::kernel::pool_fail_nth_allocation(0);
}

}  // namespace
}  // namespace usb_test
