// Pin processing on real pins: output frames into the ring with their
// stream-header times, a full ring pending the pin until the mixer frees a
// slot (and the pin resuming only later, on the worker), input frames
// filled from the capture path without losing what does not fit, MIDI
// output frames completed only once sent, MIDI input frames one event each.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/user/ks_client.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/directions.h"
#include "tests/usb/engine_fixture.h"
#include "tests/usb/engine_test_filter.h"

namespace usb_test {
namespace {

using bytes = std::vector<std::uint8_t>;
using usb::format_record;

// A MIDI engine carries one channel with zero width and rate fields. PCM is 32-bit stereo at 48000
// Hz.
format_record engine_format(std::uint32_t kind, std::uint32_t direction) {
  if (kind == usb::format_kind_midi) return {kind, direction, 0, 0, 0, 1, 0, 0};
  return {kind, direction, 32, 32, 48000, 2, 0x4, 0x9};
}

class PinProcessTest : public yelt::test::MachineTest {
 protected:
  // Publishes one engine of the kind and direction and opens its pin with
  // the engine's format, running.
  void open(std::uint32_t kind, std::uint32_t direction, std::uint32_t ring_slots) {
    services.live.set(usb::usb_param_def_wave_ks_buffers, ring_slots);
    services.live.set(usb::usb_param_def_midi_ks_buffers, ring_slots);
    format = engine_format(kind, direction);
    engine = std::make_shared<base_engine>(services, format);
    engine->real_pins = true;
    filters = std::make_unique<engine_test_filters>(ks::ks_worker::mode::pump, services.mutex,
                                                    std::vector<std::shared_ptr<usb::stream_engine>>{engine});
    ASSERT_EQ(client.open_filter(filters->path(0)), 0u);
    ASSERT_EQ(client.open_pin(engine_test_pin, pin_format_bytes(format)), 0u);
    ASSERT_EQ(engine->pin_count(), 1u);
    ASSERT_EQ(client.set_state(ks::ks_state::run), 0u);
  }
  // The client closes first so the engine can drop the pin's stream before the filters are
  // destroyed.
  void TearDown() override {
    client.close();
    if (engine) {
      EXPECT_EQ(engine->pin_count(), 0u) << "closing the pin removes its stream";
    }
    filters.reset();
  }
  void run_worker() { filters->machine().run_pending(); }
  // mix renders frames stereo frames under the engine lock, the way the mixer thread would.
  std::vector<std::int32_t> mix(std::uint32_t frames) {
    std::vector<std::int32_t> buffer(frames * 2, 0);
    bool flip = false;
    platform::kernel::spin_lock_guard guard(engine->engine_lock());
    engine->render_mix(buffer.data(), frames, flip);
    return buffer;
  }
  // capture hands samples to the capture path as samples.size() / 2 stereo frames.
  void capture(std::vector<std::int32_t> samples) {
    bool flip = false;
    platform::kernel::spin_lock_guard guard(engine->engine_lock());
    engine->capture_distribution(samples.data(), static_cast<std::uint32_t>(samples.size() / 2), flip);
  }
  bytes frame_of(std::vector<std::int32_t> samples) {
    bytes b(samples.size() * 4);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
  }

  engine_services services;
  format_record format;
  std::shared_ptr<base_engine> engine;
  std::unique_ptr<engine_test_filters> filters;
  user::ks_client client;
};

TEST_F(PinProcessTest, OutputFramesWaitForAFreeSlotAndResumeLater) {
  open(usb::format_kind_pcm, out, 3);  // two frames fit
  std::uint64_t first = 0, second = 0, third = 0;
  ASSERT_EQ(client.push(frame_of({1, 2}), &first), 0u);
  ASSERT_EQ(client.push(frame_of({3, 4, 5, 6}), &second), 0u);
  ASSERT_EQ(client.push(frame_of({7, 8}), &third), 0u);
  run_worker();
  ks::ks_stream_header header{};
  ASSERT_EQ(client.collect(first, nullptr, &header), 0u);
  EXPECT_EQ(header.presentation_time.time, 0);
  EXPECT_EQ(header.presentation_time.numerator, usb::pin_time_numerator);
  EXPECT_EQ(header.presentation_time.denominator, 2u * 48000 * 32);
  // Frame {1, 2} is 8 bytes long. Its time counts the pin's bytes before it, 0, over the
  // denominator 2 × 48000 × 32 that the test expects.
  EXPECT_EQ(header.duration, 8);
  EXPECT_EQ(header.options_flags & (ks::stream_header_optionsf_timevalid | ks::stream_header_optionsf_durationvalid),
            ks::stream_header_optionsf_timevalid | ks::stream_header_optionsf_durationvalid);
  ASSERT_EQ(client.collect(second, nullptr, &header), 0u);
  EXPECT_EQ(header.presentation_time.time, 8) << "the pin's bytes before this frame";
  EXPECT_EQ(client.collect(third, nullptr), user::error_io_pending) << "the ring is full";

  // Mixing one frame frees the first slot, but the third frame must not move in until the worker
  // runs again.
  EXPECT_EQ(mix(1), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(client.collect(third, nullptr), user::error_io_pending) << "resumed later, on the worker";
  run_worker();
  EXPECT_EQ(client.collect(third, nullptr), 0u);
  // The remaining two frames give 3 … 8, and the fourth stereo frame of the mix is silence.
  EXPECT_EQ(mix(4), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8, 0, 0}));
}

TEST_F(PinProcessTest, InputFramesTakeWhatTheCapturePathGave) {
  open(usb::format_kind_pcm, in, 4);
  std::uint64_t small = 0, large = 0;
  // 12 bytes hold three 4-byte samples, one and a half stereo frames.
  ASSERT_EQ(client.pull(12, &small), 0u);  // a frame and a half
  ASSERT_EQ(client.pull(32, &large), 0u);
  run_worker();
  EXPECT_EQ(client.collect(small, nullptr), user::error_io_pending) << "nothing captured yet";

  capture({1, 2, 3, 4});
  capture({5, 6, 7, 8});
  run_worker();
  bytes data;
  ks::ks_stream_header header{};
  ASSERT_EQ(client.collect(small, &data, &header), 0u);
  // small takes samples 1 to 3, and sample 4 stays behind for the next frame.
  EXPECT_EQ(data, frame_of({1, 2, 3}));
  EXPECT_EQ(header.presentation_time.time, 0);
  EXPECT_EQ(header.presentation_time.denominator, 2u * 48000 * 32);
  // The rest of the first transfer is not lost; the large frame waits for more.
  EXPECT_EQ(client.collect(large, nullptr), user::error_io_pending);
  capture({9, 10, 11, 12});
  run_worker();
  ASSERT_EQ(client.collect(large, &data, &header), 0u);
  EXPECT_EQ(data, frame_of({4, 5, 6, 7, 8, 9, 10, 11}));
  // large's 32 bytes take samples 4 to 11. Its time is 12, the bytes handed out before it.
  EXPECT_EQ(header.presentation_time.time, 12);
}

TEST_F(PinProcessTest, MidiOutputFramesCompleteOnlyWhenSent) {
  open(usb::format_kind_midi, out, 4);
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(client.push({0x90, 0x3C, 0x40}, &first), 0u);
  ASSERT_EQ(client.push({0x80, 0x3C, 0x00}, &second), 0u);
  run_worker();
  // Both frames are in the ring, but a MIDI output frame completes only after the endpoint side
  // sends it.
  EXPECT_EQ(client.collect(first, nullptr), user::error_io_pending) << "copied, not sent";

  // What the endpoint worker does once it sent the frame.
  auto send = [&](const bytes& expected) {
    platform::kernel::spin_lock_guard guard(engine->engine_lock());
    usb::PinStream* s = engine->find_pin_stream(engine->last_pin);
    usb::ring_slot* slot = s->ring.consumer_slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(bytes(slot->buffer, slot->buffer + slot->length), expected);
    s->ring.release_consumed();
    ks::ks_pin_attempt_processing(s->pin);
  };
  send({0x90, 0x3C, 0x40});
  run_worker();
  EXPECT_EQ(client.collect(first, nullptr), 0u);
  // Sending the first frame does not complete the second, which waits for its own send.
  EXPECT_EQ(client.collect(second, nullptr), user::error_io_pending);
  send({0x80, 0x3C, 0x00});
  run_worker();
  EXPECT_EQ(client.collect(second, nullptr), 0u);
}

TEST_F(PinProcessTest, MidiInputFramesCarryOneEventEach) {
  open(usb::format_kind_midi, in, 8);
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(client.pull(64, &first), 0u);
  ASSERT_EQ(client.pull(64, &second), 0u);
  const bytes notes{0x90, 0x3C, 0x40, 0x3C, 0x00};
  // The five bytes are delivered as two events, and each pulled frame receives one of them.
  engine->deliver_midi_input(notes.data(), static_cast<std::uint32_t>(notes.size()));
  run_worker();
  for (std::uint64_t token : {first, second}) {
    bytes data;
    ASSERT_EQ(client.collect(token, &data), 0u);
    // Each frame's used size is 12 bytes, with the count 3 stored at byte offset 4.
    ASSERT_EQ(data.size(), 12u) << "the frame's used size is the event's";
    std::uint32_t count = 0;
    std::memcpy(&count, data.data() + 4, 4);
    EXPECT_EQ(count, 3u);
  }
}

}  // namespace
}  // namespace usb_test
