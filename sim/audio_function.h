#pragma once
// The audio side of a simulated interface: output packets are decoded and
// captured (and, in loopback mode, queued for the input); input packets are
// made from the loopback queue or from a generator at the stream's rate.
// The loop is a cable from the output to the input: from the first output
// packet the input hears while it records, every bus frame moves one
// packet's time through it, so a frame without an output packet loops back
// silence, a frame without an input packet loses that packet's audio, and
// the delay through it never changes.
// The bus's frame thread plays and records in real time: what it writes is
// made and touched with the function, never by a thread that holds the
// bus, so a frame never allocates or faults in fresh memory.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/audio_source.h"
#include "sim/interface_options.h"

namespace sim {

class audio_stream_state {
 public:
  explicit audio_stream_state(const stream_options& options);
  void select_alternate(uint8_t alternate);
  bool set_rate(uint32_t rate);  // false when the stream does not offer it
  uint32_t rate() const { return rate_; }
  uint8_t alternate() const { return alternate_; }
  uint8_t subframe_size() const;
  uint32_t frame_bytes() const { return static_cast<uint32_t>(subframe_size()) * options_.channels; }
  uint32_t channels() const { return options_.channels; }
  // Frames the next 1 ms packet carries at this rate.
  uint32_t next_packet_frames();

 private:
  stream_options options_;
  uint8_t alternate_ = 0;
  uint32_t rate_ = 0;
  uint64_t packets_ = 0;
};

class audio_function {
 public:
  explicit audio_function(const interface_options& options);

  audio_stream_state& output() { return output_; }
  audio_stream_state& input() { return input_; }
  const audio_stream_state& output() const { return output_; }
  const audio_stream_state& input() const { return input_; }

  void play(const uint8_t* data, uint32_t length);
  uint32_t record(uint8_t* data, uint32_t room);
  // The bus frame has passed, with or without its packets.
  void end_frame();

  void set_loopback(bool on) { loopback_ = on; }
  void set_source(std::unique_ptr<audio_source> source) { source_ = std::move(source); }
  // Output as received: interleaved, left-justified 32-bit samples (the
  // first ones, while room lasts).
  std::span<const int32_t> captured() const { return {captured_.data(), captured_count_}; }
  void clear_captured() { captured_count_ = 0; }

 private:
  audio_stream_state output_;
  audio_stream_state input_;
  bool loopback_ = false;
  std::unique_ptr<audio_source> source_;
  // Output samples waiting for the input: a ring of loop_.size().
  std::vector<int32_t> loop_;
  size_t loop_read_ = 0;
  size_t loop_count_ = 0;
  // The cable runs: samples the input took before the output had played
  // them are owed, and the output's next ones pay them off.
  bool cable_ = false;
  size_t loop_owed_ = 0;
  bool played_ = false, recorded_ = false;  // in the frame under way
  void loop_in(int32_t value);
  void loop_out(size_t samples, int32_t* to, size_t channels, size_t out_channels);
  std::vector<int32_t> captured_;  // its whole size is room
  size_t captured_count_ = 0;
  std::vector<int32_t> scratch_;
};

}  // namespace sim
