// The render mix and the capture distribution between pin rings and the
// engine's 32-bit interleaved mix buffer: channel placement, 16- and
// 32-bit pins, saturation, frames of odd length and frames split across
// slots, AC-3 and "mute_wdm" muting, and the direct-stream hooks' place.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "tests/usb/directions.h"
#include "tests/usb/engine_fixture.h"
#include "usb/saturating_mix.h"

namespace usb_test {
namespace {

using usb::format_record;

// Copies the samples' bytes as they lie in memory, so the ring sees host-order samples.
template <typename Sample>
std::vector<std::uint8_t> bytes_of(const std::vector<Sample>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(Sample));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Reads count whole samples from bytes; the caller must supply at least count * sizeof(Sample)
// bytes.
template <typename Sample>
std::vector<Sample> samples_of(const std::uint8_t* bytes, std::size_t count) {
  std::vector<Sample> samples(count);
  std::memcpy(samples.data(), bytes, count * sizeof(Sample));
  return samples;
}

class MixTest : public ::testing::Test {
 protected:
  // An engine of `channels` 32-bit channels in the given direction.
  base_engine& make_engine(std::uint32_t direction, std::uint32_t channels) {
    format_record engine_format = pcm(direction, channels, 32, 32);
    engine_format.rate_mask = 0x4;
    engine_format.sample_format_mask = 0x9;
    // Replaces any earlier engine, which is destroyed here.
    engine_ = std::make_unique<base_engine>(services, engine_format);
    return *engine_;
  }
  // Adds and starts a pin; AC-3 and 16-bit pins pass the check as kind-3 engines allow.
  void add_running(ks::ks_pin* pin, const format_record& format) {
    // Add and start are both refused without the device mutex, so it is held for the pair.
    usb::lock_scope mutex(services.mutex);
    ASSERT_EQ(engine_->add_pin_stream(pin, nullptr, format, 1), common::status_success);
    ASSERT_EQ(engine_->start_pin_stream(pin), common::status_success);
  }
  // What the pin's process puts into the ring.
  void queue_frame(ks::ks_pin* pin, const std::vector<std::uint8_t>& frame) {
    platform::kernel::spin_lock_guard guard(engine_->engine_lock());
    usb::PinStream* stream = engine_->find_pin_stream(pin);
    // The slot is requested at the frame's size, so it grows to fit; nullptr means the ring is
    // full, and the test stops.
    usb::ring_slot* slot = stream->ring.producer_slot(static_cast<std::uint32_t>(frame.size()));
    ASSERT_NE(slot, nullptr);
    // Slots are cut to the frame: anything past it would be read as data.
    if (!frame.empty()) std::memcpy(slot->buffer, frame.data(), frame.size());
    slot->length = static_cast<std::uint32_t>(frame.size());
    stream->ring.commit_produced();
  }
  std::vector<std::int32_t> mix(std::uint32_t frames, std::int32_t fill = 0, bool* flip = nullptr) {
    format_record engine_format;
    engine_->get_format(engine_format);
    // The buffer is prefilled with fill because render_mix adds into it: a fill of 9 and a pin
    // frame of {1, 2} give 10 and 11, and untouched samples stay 9.
    std::vector<std::int32_t> buffer(frames * engine_format.channels, fill);
    bool flipped = false;
    platform::kernel::spin_lock_guard guard(engine_->engine_lock());
    // flipped carries the flip reported for the mix back to the caller.
    engine_->render_mix(buffer.data(), frames, flipped);
    if (flip) *flip = flipped;
    return buffer;
  }
  bool ring_empty(ks::ks_pin* pin) {
    platform::kernel::spin_lock_guard guard(engine_->engine_lock());
    return engine_->find_pin_stream(pin)->ring.empty();
  }

  engine_services services;
  token_pin pins[3];
  std::unique_ptr<base_engine> engine_;
};

// Sums that fit are exact, including the edge case 0x40000000 + 0x3FFFFFFF = 0x7FFFFFFF; only sums
// past the range clip to INT32_MAX or INT32_MIN.
TEST(SaturatingMixAdd, ClipsAtFullScaleAndIsExactElsewhere) {
  struct add_case {
    std::int32_t mix, sample, expected;
  };
  const add_case cases[] = {
      {1000, -3000, -2000},
      {INT32_MAX, -1, INT32_MAX - 1},
      {INT32_MAX, INT32_MIN, -1},
      {INT32_MAX - 10, 100, INT32_MAX},
      {INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN + 5, -100, INT32_MIN},
      {INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MIN, -1, INT32_MIN},
      {0x40000000, 0x40000000, INT32_MAX},
      {0x40000000, 0x3FFFFFFF, INT32_MAX},
      {-0x40000000, -0x40000000, INT32_MIN},
  };
  std::vector<std::int32_t> mixes, samples;
  for (const auto& c : cases) {
    EXPECT_EQ(usb::saturating_mix_add(c.mix, c.sample), c.expected) << c.mix << " + " << c.sample;
    mixes.push_back(c.mix);
    samples.push_back(c.sample);
  }
  // The array form works in place on mixes and must give the same result for each element as the
  // single-value form.
  usb::saturating_mix_add(mixes.data(), samples.data(), static_cast<std::uint32_t>(mixes.size()));
  for (std::size_t i = 0; i < mixes.size(); ++i) EXPECT_EQ(mixes[i], cases[i].expected) << i;
}

TEST_F(MixTest, SixteenBitStereoGoesIntoChannelsOneAndTwoOfFour) {
  make_engine(out, 4);
  add_running(&pins[0], pcm(out, 2, 16, 16));
  queue_frame(&pins[0], bytes_of<std::int16_t>({0x1234, -2, 0x7FFF, INT16_MIN}));
  const std::vector<std::int32_t> result = mix(2, 7);
  // Each 16-bit sample lands in the upper half of its 32-bit channel and is added to the fill of
  // 7: 0x1234 becomes 0x12340007 and INT16_MIN becomes INT32_MIN + 7. Channels 3 and 4 stay at 7.
  const std::vector<std::int32_t> expected{0x12340007, -2 * 65536 + 7, 7, 7, 0x7FFF0007, INT32_MIN + 7, 7, 7};
  EXPECT_EQ(result, expected);
  EXPECT_TRUE(ring_empty(&pins[0]));
  // processing_requests records each pin whose ring the mix took frames from.
  EXPECT_EQ(engine_->processing_requests, std::vector<ks::ks_pin*>{&pins[0]});
}

TEST_F(MixTest, TwoLoudPinsClipInsteadOfWrapping) {
  make_engine(out, 2);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  add_running(&pins[1], pcm(out, 2, 32, 32));
  queue_frame(&pins[0], bytes_of<std::int32_t>({0x60000000, -0x60000000, 100, -100}));
  queue_frame(&pins[1], bytes_of<std::int32_t>({0x60000000, -0x60000000, 200, 50}));
  // 0x60000000 + 0x60000000 passes INT32_MAX, so it clips to INT32_MAX and its negative clips to
  // INT32_MIN, while 100 + 200 and -100 + 50 stay exact.
  EXPECT_EQ(mix(2), (std::vector<std::int32_t>{INT32_MAX, INT32_MIN, 300, -50}));
}

TEST_F(MixTest, NoReadPastASlotAndPartialSamplesAreDropped) {
  make_engine(out, 2);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  // Two whole frames and three stray bytes; then a frame cut after its left
  // sample, whose right sample comes in the next frame of the pin.
  std::vector<std::uint8_t> odd = bytes_of<std::int32_t>({1, 2, 3, 4});
  odd.insert(odd.end(), {0xAA, 0xBB, 0xCC});
  queue_frame(&pins[0], odd);
  queue_frame(&pins[0], bytes_of<std::int32_t>({5}));
  queue_frame(&pins[0], bytes_of<std::int32_t>({6, 7, 8}));
  // The three stray bytes are less than a sample and are dropped. The lone 5 fills a left channel,
  // and the next frame's 6 becomes its right channel.
  EXPECT_EQ(mix(4), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(ring_empty(&pins[0]));
}

TEST_F(MixTest, AFrameSplitAtTheEndOfATransferContinuesInTheNext) {
  make_engine(out, 2);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  queue_frame(&pins[0], bytes_of<std::int32_t>({1, 2, 3}));
  // Three samples fill frame 1 and the left of frame 2; the right of frame 2 keeps the fill of 0.
  EXPECT_EQ(mix(2), (std::vector<std::int32_t>{1, 2, 3, 0}));  // ran dry inside frame 2
  queue_frame(&pins[0], bytes_of<std::int32_t>({4, 5, 6}));
  // The engine remembers that the left channel was written, so the next transfer starts at the
  // right channel: 4 goes right and the first left stays 0.
  EXPECT_EQ(mix(2), (std::vector<std::int32_t>{0, 4, 5, 6}));  // right channel stays right
}

TEST_F(MixTest, ARingThatRunsDryLeavesTheRestOfTheTransfer) {
  make_engine(out, 2);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  queue_frame(&pins[0], bytes_of<std::int32_t>({1, 2}));
  // Only the first frame gets samples added; the other two keep the fill of 9.
  EXPECT_EQ(mix(3, 9), (std::vector<std::int32_t>{10, 11, 9, 9, 9, 9}));
}

TEST_F(MixTest, MutingStillConsumes) {
  struct mute_case {
    const char* what;
    std::vector<format_record> pins;
    std::uint32_t mute_wdm;
    std::vector<std::int32_t> expected;  // one frame of the mono mix
  };
  // Every pin and the engine are mono 16-bit, so pin i's sample i + 1 shows in the mix as (i + 1)
  // << 16.
  const format_record pcm_pin = pcm(out, 1, 16, 16, 48000, usb::format_kind_digital_pcm);
  const format_record ac3_pin = pcm(out, 1, 16, 16, 48000, usb::format_kind_ac3);
  // Each pin i sends the 16-bit sample i + 1.
  const mute_case cases[] = {
      {"PCM alone", {pcm_pin}, 0, {1 << 16}},
      {"AC-3 silences PCM", {pcm_pin, ac3_pin}, 0, {2 << 16}},
      {"second AC-3 muted", {ac3_pin, ac3_pin}, 0, {1 << 16}},
      {"mute_wdm", {pcm_pin, ac3_pin}, 1, {0}},
  };
  for (const auto& c : cases) {
    format_record engine_format = pcm(out, 1, 16, 16, 48000, usb::format_kind_digital_pcm);
    engine_format.rate_mask = 0x4;
    engine_format.sample_format_mask = 0x1;
    engine_ = std::make_unique<base_engine>(services, engine_format);
    // services outlives each case's engine, so each case sets mute_wdm before adding its pins.
    services.live.set(usb::usb_param_mute_wdm, c.mute_wdm);
    for (std::size_t i = 0; i < c.pins.size(); ++i) {
      add_running(&pins[i], c.pins[i]);
      queue_frame(&pins[i], bytes_of<std::int16_t>({static_cast<std::int16_t>(i + 1)}));
    }
    EXPECT_EQ(mix(1), c.expected) << c.what;
    for (std::size_t i = 0; i < c.pins.size(); ++i) EXPECT_TRUE(ring_empty(&pins[i])) << c.what << " pin " << i;
    EXPECT_EQ(engine_->processing_requests.size(), c.pins.size()) << c.what;
  }
}

TEST_F(MixTest, StoppedPinsKeepTheirFrames) {
  make_engine(out, 2);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  queue_frame(&pins[0], bytes_of<std::int32_t>({1, 2}));
  ASSERT_EQ(engine_->stop_pin_stream(&pins[0]), common::status_success);
  // A stopped pin adds nothing, keeps its frame in the ring and makes no processing request.
  EXPECT_EQ(mix(1), (std::vector<std::int32_t>{0, 0}));
  EXPECT_FALSE(ring_empty(&pins[0]));
  EXPECT_TRUE(engine_->processing_requests.empty());
}

// Direct-stream clients come after the pins and report their flip.
struct recording_hooks : usb::direct_stream_hooks {
  std::vector<std::int32_t> seen;
  void output_mix(usb::stream_engine&, std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    // Copies two samples per frame, matching the two-channel engine of the test that uses these
    // hooks.
    seen.assign(mix, mix + frames * 2);
    // Adds 1000 with saturation, so a sample already at INT32_MAX stays there.
    for (std::uint32_t i = 0; i < frames * 2; ++i) mix[i] = usb::saturating_mix_add(mix[i], 1000);
    flip = true;
  }
  void input_copy(usb::stream_engine&, const std::int32_t* mix, std::uint32_t frames, bool& flip) override {
    seen.assign(mix, mix + frames * 2);
    flip = true;
  }
};

TEST_F(MixTest, DirectStreamClientsFollowThePins) {
  make_engine(out, 2);
  recording_hooks hooks;
  engine_->set_direct_stream_hooks(&hooks);
  add_running(&pins[0], pcm(out, 2, 32, 32));
  queue_frame(&pins[0], bytes_of<std::int32_t>({1, INT32_MAX}));
  bool flip = false;
  // The hook saw the pin's samples already mixed, so it runs after the pins: 1 becomes 1001 and
  // INT32_MAX stays clipped. Its flip of true reaches the caller.
  EXPECT_EQ(mix(1, 0, &flip), (std::vector<std::int32_t>{1001, INT32_MAX}));
  EXPECT_EQ(hooks.seen, (std::vector<std::int32_t>{1, INT32_MAX}));
  EXPECT_TRUE(flip);
  // Cleared before the local hooks go out of scope, because engine_ outlives this test body.
  engine_->set_direct_stream_hooks(nullptr);
}

// Capture.

class CaptureTest : public MixTest {
 protected:
  void distribute(std::vector<std::int32_t> captured, std::uint32_t frames) {
    bool flip = false;
    platform::kernel::spin_lock_guard guard(engine_->engine_lock());
    engine_->capture_distribution(captured.data(), frames, flip);
  }
  // The next filled slot of the pin, taken out of the ring.
  std::vector<std::uint8_t> take_slot(ks::ks_pin* pin) {
    platform::kernel::spin_lock_guard guard(engine_->engine_lock());
    usb::PinStream* stream = engine_->find_pin_stream(pin);
    usb::ring_slot* slot = stream->ring.consumer_slot();
    if (slot == nullptr) return {};
    std::vector<std::uint8_t> bytes(slot->buffer, slot->buffer + slot->length);
    stream->ring.release_consumed();
    return bytes;
  }
};

TEST_F(CaptureTest, PinsReceiveTheirChannelsAtTheirWidth) {
  make_engine(in, 4);
  add_running(&pins[0], pcm(in, 2, 32, 32));
  add_running(&pins[1], pcm(in, 2, 16, 16));
  // Two frames of four channels; both pins take channels 1 and 2, and channels 3 and 4 reach
  // neither pin.
  const std::vector<std::int32_t> captured{0x12345600, -0x100, 3, 4, INT32_MIN, INT32_MAX, 7, 8};
  distribute(captured, 2);
  const std::vector<std::uint8_t> whole = take_slot(&pins[0]);
  ASSERT_EQ(whole.size(), 16u);
  EXPECT_EQ(samples_of<std::int32_t>(whole.data(), 4),
            (std::vector<std::int32_t>{0x12345600, -0x100, INT32_MIN, INT32_MAX}));
  const std::vector<std::uint8_t> upper = take_slot(&pins[1]);
  ASSERT_EQ(upper.size(), 8u);
  // The 16-bit pin gets the upper half of each 32-bit sample: 0x12345600 gives 0x1234, -0x100
  // gives -1, and the extremes give INT16_MIN and INT16_MAX.
  EXPECT_EQ(samples_of<std::int16_t>(upper.data(), 4), (std::vector<std::int16_t>{0x1234, -1, INT16_MIN, INT16_MAX}));
  EXPECT_EQ(engine_->processing_requests.size(), 2u);
}

// A pin that stalls loses the oldest transfers its ring holds: when it
// reads again it gets the newest ones, in order.
TEST_F(CaptureTest, AFullRingLosesItsOldestTransferNotTheNewest) {
  // Three slots hold two transfers. After 11 and 22 the ring is full, 33 pushes out 11 and 44
  // pushes out 22, so the reads give 33 then 44, while every one of the four transfers still
  // counts as a processing request.
  services.live.set(usb::usb_param_def_wave_ks_buffers, 3);
  make_engine(in, 1);
  add_running(&pins[0], pcm(in, 1, 32, 32));
  for (std::int32_t sample : {11, 22, 33, 44}) distribute({sample}, 1);
  EXPECT_EQ(samples_of<std::int32_t>(take_slot(&pins[0]).data(), 1), std::vector<std::int32_t>{33});
  EXPECT_EQ(samples_of<std::int32_t>(take_slot(&pins[0]).data(), 1), std::vector<std::int32_t>{44});
  EXPECT_TRUE(take_slot(&pins[0]).empty());
  EXPECT_EQ(engine_->processing_requests.size(), 4u);
}

}  // namespace
}  // namespace usb_test
