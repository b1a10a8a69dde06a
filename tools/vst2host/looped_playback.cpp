/*
 * Plays the input through one instance over and over on a thread of its own, paced to the clock,
 * and hands the output to the owner through a ring of interleaved frames. `start` sizes every
 * buffer and the ring, configures and resumes the instance, then launches the thread and waits
 * until it has set its scheduling. The thread's `run` loop sleeps to each block's deadline, fills
 * the inputs, gathers that block's control changes plus any asked one, processes, and `push`es the
 * output. `push` is the only writer of `written_`, and `drain`/`discard` are the only writers of
 * `read_`. Both counts only grow and are taken modulo `ring_frames_`, so the free room is always
 * `ring_frames_ - (written - read)`.
 */
#include "tools/vst2host/looped_playback.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>

#include "platform/core/monotonic_time.h"
#include "tools/vst2host/host_run.h"

namespace yelt::vst2host {
namespace {

// Length of the ring in seconds of output; `start` raises it to at least four blocks.
constexpr double kRingSeconds = 8.0;
// Priority asked for under SCHED_FIFO; when it is refused, the thread keeps the default policy.
constexpr int kAudioPriority = 70;

}  // namespace

// A block size below 1 becomes 1, so the buffers are never empty and block arithmetic never
// multiplies by zero.
looped_playback::looped_playback(vst2_instance& instance, const common::WavAudio& input, std::int32_t block_size,
                                 const std::vector<midi_control_change>& changes)
    : instance_(instance), input_(input), block_(static_cast<std::size_t>(std::max(block_size, 1))), changes_(changes) {}

// Joins the thread and suspends the instance before the members it reads are destroyed.
looped_playback::~looped_playback() { stop(); }

bool looped_playback::start(std::string& error) {
  const AEffect* effect = instance_.effect();
  if (!can_process(effect, error)) return false;
  // `!(x > 0)` also rejects a NaN rate, and a zero frame count would make the modulo in `run`
  // divide by zero.
  if (input_.channels.empty() || input_.frameCount() == 0 || !(input_.sampleRate > 0)) {
    error = "nothing to play";
    return false;
  }
  // One block of scratch per plug-in channel. The pointers are taken only after these vectors have
  // their final size, since they point into them.
  in_.assign(static_cast<std::size_t>(effect->numInputs), std::vector<float>(block_));
  out_.assign(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(block_));
  in_pointers_.clear();
  out_pointers_.clear();
  for (auto& channel : in_) in_pointers_.push_back(channel.data());
  for (auto& channel : out_) out_pointers_.push_back(channel.data());
  // For example, 48000 Hz with 512-frame blocks gives max(384000, 2048) = 384000 frames; 100 Hz
  // gives max(800, 2048) = 2048.
  ring_frames_ = std::max(static_cast<std::size_t>(std::ceil(kRingSeconds * input_.sampleRate)), 4 * block_);
  ring_.assign(ring_frames_ * out_.size(), 0.0f);
  // A block can take at most every scheduled change plus one asked change, so neither
  // `take_block_changes` nor the insert in `take_asked_change` reallocates on the playback thread.
  block_changes_.reserve(changes_.size() + 1);

  instance_.set_process_level(kVstProcessLevelRealtime);
  instance_.set_sample_rate(input_.sampleRate);
  instance_.set_block_size(static_cast<std::int32_t>(block_));
  instance_.resume();
  running_ = true;
  // The lambda captures this local by reference, so `start` must wait for it below before
  // returning; the wait also guarantees that `scheduling_` is written before the caller can read
  // it.
  std::atomic<bool> scheduled{false};
  thread_ = std::thread([this, &scheduled] {
    sched_param param{};
    param.sched_priority = kAudioPriority;
    scheduling_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0
                      ? "SCHED_FIFO " + std::to_string(kAudioPriority)
                      : "SCHED_OTHER (no right to real time)";
    scheduled = true;
    scheduled.notify_one();
    run();
  });
  // Blocks until the thread has stored true.
  scheduled.wait(false);
  return true;
}

// The joinable check makes a second `stop`, or the destructor after a failed `start`, a no-op;
// clearing `running_` ends the loop after the block in hand.
void looped_playback::stop() {
  if (!thread_.joinable()) return;
  running_ = false;
  thread_.join();
  instance_.suspend();
}

// Block n is due at first + n·block_/rate seconds, an absolute deadline, so late wake-ups do not
// add up. For example, with 512-frame blocks at 48000 Hz, block 3 is due 32 ms after the first.
void looped_playback::run() {
  const std::size_t frames = input_.frameCount();
  std::size_t position = 0;
  auto change = changes_.begin();
  const std::int64_t first = platform::monotonic_ns();
  for (std::uint64_t block = 0; running_.load(std::memory_order_relaxed); ++block) {
    platform::sleep_until_monotonic_ns(first + static_cast<std::int64_t>(static_cast<double>(block * block_) * 1e9 / input_.sampleRate));
    for (std::size_t c = 0; c < in_.size(); ++c) {
      const auto& source = input_.channels[std::min(c, input_.channels.size() - 1)];
      // The modulo wraps the input: with 1000 frames, position 800 and a 512-frame block, frames
      // 800..999 and then 0..311 are read.
      for (std::size_t i = 0; i < block_; ++i) in_[c][i] = static_cast<float>(source[(position + i) % frames]);
    }
    position = (position + block_) % frames;
    // Counted from the first frame played and never wrapped, so each scheduled change goes in once
    // even though the input repeats.
    const std::size_t start = static_cast<std::size_t>(block) * block_;
    take_block_changes(change, changes_.end(), start, block_, block_changes_);
    take_asked_change(start);
    instance_.process_block(in_pointers_.data(), out_pointers_.data(), static_cast<std::int32_t>(block_), block_changes_);
    push(block_);
  }
}

void looped_playback::take_asked_change(std::size_t start) {
  // The exchange empties the slot, so each asked change is placed once; bit 16 keeps the slot
  // nonzero even for controller 0 with value 0.
  const std::uint32_t asked = asked_.exchange(0, std::memory_order_acq_rel);
  if (asked == 0) return;
  // First in the block: the room was made before the thread started.
  block_changes_.insert(block_changes_.begin(), midi_control_change{0, 0, static_cast<std::uint8_t>(asked >> 8 & 0x7F),
                                                                    static_cast<std::uint8_t>(asked & 0x7F)});
  placed_.store(start + 1, std::memory_order_release);  // 0 stays "not yet"
}

std::optional<std::uint64_t> looped_playback::place_change(std::uint8_t controller, std::uint8_t value,
                                                           std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return std::nullopt;
  // `placed_` is cleared before the request is published, so a frame left over from an earlier
  // call cannot be read as this request's answer.
  placed_.store(0, std::memory_order_relaxed);
  asked_.store(1u << 16 | (controller & 0x7Fu) << 8 | (value & 0x7Fu), std::memory_order_release);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (const std::uint64_t placed = placed_.load(std::memory_order_acquire)) return placed - 1;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Taken back unless the playback thread took it meanwhile.
  if (asked_.exchange(0, std::memory_order_acq_rel) != 0) return std::nullopt;
  std::uint64_t placed;
  while ((placed = placed_.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
  return placed - 1;
}

void looped_playback::push(std::size_t frames) {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  // The difference `written - read` is the number of frames still uncollected. For example, with a
  // ring of 2048, 1800 waiting and a 512-frame block, 2312 > 2048, so the whole block is counted
  // as lost.
  if (written - read + frames > ring_frames_) {
    lost_.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  const std::size_t channels = out_.size();
  for (std::size_t i = 0; i < frames; ++i) {
    // Interleaved layout: frame n occupies the `channels` floats starting at (n %
    // ring_frames_)·channels.
    float* frame = &ring_[((written + i) % ring_frames_) * channels];
    for (std::size_t c = 0; c < channels; ++c) frame[c] = out_[c][i];
  }
  // The release pairs with the acquire in `drain`, so the reader sees these samples before it sees
  // the new count.
  written_.store(written + frames, std::memory_order_release);
}

void looped_playback::drain(common::WavAudio& output) {
  const std::size_t channels = out_.size();
  // Sets the rate and channels on the first call, or when the channel count differs; after that,
  // output is appended.
  if (output.channels.size() != channels) {
    output.sampleRate = input_.sampleRate;
    output.channels.assign(channels, {});
  }
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  std::uint64_t read = read_.load(std::memory_order_relaxed);
  for (; read < written; ++read) {
    const float* frame = &ring_[(read % ring_frames_) * channels];
    for (std::size_t c = 0; c < channels; ++c) output.channels[c].push_back(frame[c]);
  }
  // The release lets `push` reuse these slots only after they have been read.
  read_.store(read, std::memory_order_release);
}

// Marks everything written so far as collected, which frees that room for `push` without copying.
void looped_playback::discard() { read_.store(written_.load(std::memory_order_acquire), std::memory_order_release); }

}  // namespace yelt::vst2host
