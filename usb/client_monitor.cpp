#include "usb/client_monitor.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/pool.h"

namespace usb {
namespace {

constexpr std::uint32_t ring_pool_tag = 0x6D6C6372;  // "rclm"
constexpr std::uint32_t ring_lead_frames = 4;

// The gate of the gated mono mode: below the low peak the right input alone
// (at -24 dB, inverted), above the high one the left input, faded between.
constexpr std::int32_t gate_low_peak = 63933253;   // about -30.5 dBFS
constexpr std::int32_t gate_high_peak = 80710469;  // about -28.5 dBFS
constexpr std::int32_t gate_fade_decay = 1165;

// Magnitude as the sign mask flips it (-1 gives 0).
std::int32_t magnitude(std::int32_t v) { return v ^ (v >> 31); }

// Once the gain is within one glide step below its target it no longer
// moves: (target - gain) >> 14 is 0 from then on.
bool gain_settled(std::int32_t gain, std::int32_t target) {
  const std::int32_t distance = target - gain;
  return distance >= 0 && distance < (1 << 14);
}

// The ring sample x (cleared) into the output sample y at gain / 2^17.
inline void mix_sample(std::int32_t& x, std::int32_t& y, std::int32_t gain) {
  const std::int64_t t = std::int64_t{gain >> 10} * (x >> 8) + (y >> 1);
  x = 0;
  y = static_cast<std::int32_t>(2 * std::clamp<std::int64_t>(t, -0x40000000, 0x3FFFFFFF));
}

// The same over a run at a settled gain: no sample waits for the one
// before it. Also built for processors with wider vectors, picked when the
// program loads (not under ThreadSanitizer: the picker runs before its
// runtime is up).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void mix_at_gain(std::int32_t* __restrict ring, std::int32_t* __restrict out, std::uint32_t count, std::int32_t gain) {
  for (std::uint32_t k = 0; k < count; ++k) mix_sample(ring[k], out[k], gain);
}

std::int32_t to_sample(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// One frame of the gated mono mode; the peak tracker and the clip flag are
// the caller's locals (inlined: per frame, they stay in registers).
[[gnu::always_inline]] inline std::int32_t gate(std::int32_t left, std::int32_t right, std::int32_t& peak, bool& clip) {
  peak = std::max(peak, magnitude(left));
  clip = clip || magnitude(left) > client_monitor::clip_threshold;
  const std::int32_t c = -(right >> 4);
  if (peak < gate_low_peak) return c;
  if (peak < gate_high_peak) {
    const std::int64_t fade = (std::int64_t{peak} - (gate_low_peak - 1)) >> 17;
    const std::int64_t out = c + ((std::int64_t{left >> 7}) - (c >> 7)) * fade;
    peak -= gate_fade_decay;
    return to_sample(out);
  }
  peak -= peak >> 12;
  return left;
}

}  // namespace

client_monitor::~client_monitor() { free_ring(); }

void client_monitor::reset_counters() {
  last_input_ = 0;
  last_output_ = 0;
  expected_ = 0;
  peak_ = 0;
  clip_[0] = clip_[1] = false;
  hold_[0] = hold_[1] = 0;
  valid_ = false;
}

void client_monitor::set_depth(std::uint32_t depth) {
  depth_ = depth;
  valid_ = false;
}

std::uint32_t client_monitor::ring_frames_for(std::uint32_t block, std::uint32_t depth) {
  const std::uint64_t frames = std::uint64_t{block} * (2 * std::uint64_t{depth} + 1) + ring_lead_frames;
  return frames > UINT32_MAX / 8 ? UINT32_MAX / 8 : static_cast<std::uint32_t>(frames);
}

std::int32_t* client_monitor::allocate_storage(std::uint32_t frames) {
  return static_cast<std::int32_t*>(platform::kernel::pool_allocate(std::size_t{frames} * 2 * sizeof(std::int32_t), ring_pool_tag));
}

void client_monitor::free_storage(std::int32_t* storage) {
  if (storage) platform::kernel::pool_free(storage);
}

void client_monitor::reserve(std::uint32_t frames) {
  if (frames <= capacity_ && ring_) return;
  if (std::int32_t* storage = allocate_storage(frames)) free_storage(adopt_storage(storage, frames));
}

std::int32_t* client_monitor::adopt_storage(std::int32_t* storage, std::uint32_t frames) {
  std::int32_t* previous = ring_;
  ring_ = storage;
  capacity_ = storage ? frames : 0;
  ring_frames_ = 0;
  valid_ = false;
  return previous;
}

void client_monitor::free_ring() { free_storage(adopt_storage(nullptr, 0)); }

void client_monitor::set_target_gain(std::int32_t target) {
  target_gain_ = target > current_gain_ ? target + 0x3FFF : target;
}

bool client_monitor::length_differs(std::uint32_t frames) const {
  return expected_ < frames || std::int64_t{frames} < std::int64_t{expected_} - 2;
}

void client_monitor::build_ring(std::uint32_t block) {
  const std::uint32_t frames = ring_frames_for(block, depth_);
  if (ring_ == nullptr || frames > capacity_) {
    valid_ = false;
    return;
  }
  ring_frames_ = frames;
  std::memset(ring_, 0, std::size_t{frames} * 2 * sizeof(std::int32_t));
  block_ = block;
  recentre();
  valid_ = true;
}

void client_monitor::recentre() {
  read_ = 0;
  write_ = static_cast<std::uint32_t>((std::uint64_t{depth_} * block_ + ring_lead_frames) % ring_frames_);
  fill_ = depth_;
}

void client_monitor::write_ring(const std::int32_t* samples, std::uint32_t frames, bool summed) {
  for (std::uint32_t i = 0; i < frames;) {
    // Up to the ring's end, then on from its start.
    const std::uint32_t run = std::min(frames - i, ring_frames_ - write_);
    std::int32_t* ring = ring_ + 2 * write_;
    const std::int32_t* in = samples + 2 * i;
    if (summed) {
      for (std::uint32_t k = 0; k < run; ++k) ring[2 * k] = ring[2 * k + 1] = (in[2 * k] >> 1) + (in[2 * k + 1] >> 1);
    } else {
      std::memcpy(ring, in, std::size_t{run} * 2 * sizeof(std::int32_t));
    }
    i += run;
    write_ += run;
    if (write_ == ring_frames_) write_ = 0;
  }
}

std::uint32_t client_monitor::capture(std::int32_t* samples, std::uint32_t frames, const monitor_settings& settings,
                                      clip_led_change (&leds)[2]) {
  last_input_ = frames;
  if (valid_ && length_differs(frames)) valid_ = false;
  if (!valid_ && (frames > last_output_ ? frames - last_output_ : last_output_ - frames) < 2) {
    expected_ = frames + 1;
    build_ring(frames + 1);
  }
  if (valid_) {
    if (fill_ > 2 * depth_) recentre();
    ++fill_;
  }
  if (settings.mode == 0) {
    // Gated mono into both channels of the captured frames, which the ring
    // then takes as they are.
    std::int32_t peak = peak_;
    bool clip = false;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const std::int32_t out = gate(samples[2 * i], samples[2 * i + 1], peak, clip);
      samples[2 * i] = samples[2 * i + 1] = out;
    }
    peak_ = peak;
    clip_[0] = clip_[0] || clip;
  } else {
    std::int32_t loudest[2] = {0, 0};
    for (std::uint32_t i = 0; i < frames; ++i) {
      loudest[0] = std::max(loudest[0], magnitude(samples[2 * i]));
      loudest[1] = std::max(loudest[1], magnitude(samples[2 * i + 1]));
    }
    for (int input = 0; input < 2; ++input)
      if (loudest[input] > clip_threshold) clip_[input] = true;
  }
  if (valid_) write_ring(samples, frames, settings.mode != 0 && settings.stereo == 0);
  std::uint32_t changes = 0;
  for (std::uint8_t input = 0; input < 2; ++input) {
    if (clip_[input]) {
      if (hold_[input] == 0) leds[changes++] = {input, true};
      hold_[input] = clip_hold_frames;
    } else if (frames < hold_[input]) {
      hold_[input] -= frames;
    } else if (hold_[input] > 0) {
      hold_[input] = 0;
      leds[changes++] = {input, false};
    }
    clip_[input] = false;
  }
  return changes;
}

void client_monitor::render(std::int32_t* samples, std::uint32_t frames) {
  last_output_ = frames;
  if (valid_ && length_differs(frames)) valid_ = false;
  if (!valid_ && (frames > last_input_ ? frames - last_input_ : last_input_ - frames) < 2) expected_ = last_input_ + 1;
  if (!valid_ || fill_ == 0) return;
  --fill_;
  std::int32_t gain = current_gain_;
  for (std::uint32_t i = 0; i < frames;) {
    // Up to the ring's end, then on from its start.
    const std::uint32_t run = std::min(frames - i, ring_frames_ - read_);
    std::int32_t* ring = ring_ + 2 * read_;
    std::int32_t* out = samples + 2 * i;
    std::uint32_t k = 0;
    for (; k < 2 * run && !gain_settled(gain, target_gain_); ++k) {
      gain += (target_gain_ - gain) >> 14;
      mix_sample(ring[k], out[k], gain);
    }
    mix_at_gain(ring + k, out + k, 2 * run - k, gain);
    i += run;
    read_ += run;
    if (read_ == ring_frames_) read_ = 0;
  }
  current_gain_ = gain;
}

}  // namespace usb
