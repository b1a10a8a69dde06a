/*
 * Paces each stream's 1 ms packets from its rate, decodes output packets into the capture buffer
 * and the loopback ring, and builds input packets from the ring or the source. The bus calls
 * end_frame after each frame's play and record, since it reads and clears the flags they set. The
 * capture buffer and the ring are filled in the constructor and never resized afterwards.
 */
#include "sim/audio_function.h"

#include <algorithm>

#include "sim/sample_codec.h"

namespace sim {

namespace {
// Keeps memory bounded when nobody reads: about 20 s of stereo at 48 kHz.
constexpr size_t capture_limit = size_t{1} << 21;
constexpr size_t loop_limit = 96000 * 8;
// Samples of the largest input packet: 1 ms at 192 kHz, 8 channels, with room to spare.
constexpr size_t packet_sample_room = 4096;

}  // namespace

audio_stream_state::audio_stream_state(const stream_options& options) : options_(options) {
  // With no rates listed rate_ is 0 and every packet carries 0 frames.
  rate_ = options.continuous ? options.max_rate : (options.rates.empty() ? 0 : options.rates.front());
}

void audio_stream_state::select_alternate(uint8_t alternate) {
  alternate_ = alternate;
  packets_ = 0;
}

bool audio_stream_state::set_rate(uint32_t rate) {
  if (!options_.supports(rate)) return false;
  rate_ = rate;
  packets_ = 0;
  return true;
}

uint8_t audio_stream_state::subframe_size() const {
  if (!options_.present || alternate_ == 0) return 0;
  // Alternate 0 carries no stream; any alternate above 1 uses 2-byte subframes.
  return alternate_ == 1 ? options_.subframe_size : 2;
}

uint32_t audio_stream_state::next_packet_frames() {
  // Each packet carries the step in floor(packets × rate / 1000): at 44100 Hz that is nine packets
  // of 44 frames, then one of 45, giving 441 per 10 ms without drift.
  uint64_t before = packets_ * rate_ / 1000;
  ++packets_;
  return static_cast<uint32_t>(packets_ * rate_ / 1000 - before);
}

audio_function::audio_function(const interface_options& options)
    : output_(options.output), input_(options.input), source_(std::make_unique<silence_source>()) {
  // Filled, not only reserved, so that their pages are touched now.
  if (options.output.present) {
    captured_.assign(capture_limit, 0);
    // loop_ is filled only when both streams are present, which play requires before it sets
    // cable_.
    if (options.input.present) loop_.assign(loop_limit, 0);
  }
  scratch_.reserve(packet_sample_room);
}

void audio_function::play(const uint8_t* data, uint32_t length) {
  uint8_t bytes = output_.subframe_size();
  if (bytes == 0) return;
  // Whole frames only: 50 bytes of 3-byte stereo subframes give 16 samples.
  uint32_t samples = length / bytes / output_.channels() * output_.channels();
  played_ = true;
  output_.next_packet_frames();  // keeps the frame's share of time in step
  if (loopback_ && !cable_ && input_.subframe_size() != 0) {
    cable_ = true;
    loop_count_ = loop_owed_ = 0;
  }
  for (uint32_t i = 0; i < samples; ++i) {
    int32_t value = decode_sample(data + i * bytes, bytes);
    if (captured_count_ < captured_.size()) captured_[captured_count_++] = value;
    if (cable_) loop_in(value);
  }
}

uint32_t audio_function::record(uint8_t* data, uint32_t room) {
  uint8_t bytes = input_.subframe_size();
  if (bytes == 0) return 0;
  uint32_t channels = input_.channels();
  // The packet's share is used up even when room cuts it, keeping the pace.
  uint32_t frames = std::min(input_.next_packet_frames(), room / input_.frame_bytes());
  scratch_.assign(static_cast<size_t>(frames) * channels, 0);
  recorded_ = true;
  if (loopback_) {
    // Output channel c goes to input channel c where it exists; extra output channels are dropped,
    // and missing input ones stay zero.
    if (cable_) loop_out(size_t{frames} * output_.channels(), scratch_.data(), channels, output_.channels());
  } else {
    source_->fill(scratch_.data(), frames, channels, input_.rate());
  }
  for (size_t i = 0; i < scratch_.size(); ++i) encode_sample(scratch_[i], data + i * bytes, bytes);
  return frames * input_.frame_bytes();
}

void audio_function::loop_in(int32_t value) {
  // Owed samples are dropped as they arrive, keeping the delay fixed; a full ring drops new ones.
  if (loop_owed_ > 0) {
    --loop_owed_;
  } else if (loop_count_ < loop_.size()) {
    loop_[(loop_read_ + loop_count_++) % loop_.size()] = value;
  }
}

void audio_function::loop_out(size_t samples, int32_t* to, size_t channels, size_t out_channels) {
  const size_t held = std::min(samples, loop_count_);
  for (size_t i = 0; i < held; ++i) {
    const size_t channel = i % out_channels;
    if (to != nullptr && channel < channels) to[i / out_channels * channels + channel] = loop_[loop_read_];
    loop_read_ = (loop_read_ + 1) % loop_.size();
  }
  loop_count_ -= held;
  // What the ring lacked is owed.
  loop_owed_ += samples - held;
}

void audio_function::end_frame() {
  if (!loopback_ || output_.subframe_size() == 0 || input_.subframe_size() == 0) cable_ = false;
  if (cable_ && !played_) {
    const size_t silence = size_t{output_.next_packet_frames()} * output_.channels();
    for (size_t i = 0; i < silence; ++i) loop_in(0);
  }
  if (cable_ && !recorded_) loop_out(size_t{input_.next_packet_frames()} * output_.channels(), nullptr, 0, output_.channels());
  played_ = recorded_ = false;
}

}  // namespace sim
