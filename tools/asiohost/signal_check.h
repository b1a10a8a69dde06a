#pragma once
// The test host's checks of what came back from the device.
//
// counter_check follows a looped frame counter (the counter in the upper 24
// bits of every output, value n + 1 written at the host's frame n): every
// frame lost or repeated, each break in the counter (a drop-out), samples
// whose low byte is not zero (garbled), inputs that disagree, and the round
// trip from writing a value to reading it. The kernel reads and writes the
// buffers one channel at a time while a late host writes or reads them one
// frame at a time, so around a drop-out the inputs may legitimately
// disagree: a disagreement counts only more than mismatch_guard frames away
// from every drop-out and every restart of the stream. The round trip is
// the one the loop settled on: a trip that holds for fewer than `settle`
// frames (a stale half played in place of a missing one) is no change of
// latency, and add says which frames came back off it.
//
// match_input compares recorded input with the audio the device's input
// plays (a looping file): each frame must be the file's frame at a constant
// shift, the shift changing only at a drop-out.
//
// Plain objects, used by one thread at a time; counter_check::add
// allocates nothing (it runs on the buffer-switch thread).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace asiohost {

struct loop_figures {
  std::uint64_t frames = 0;  // frames that carried the counter
  std::uint64_t lost_frames = 0, repeated_frames = 0;
  std::uint64_t dropouts = 0;
  std::uint64_t garbled_frames = 0;
  std::uint64_t channel_mismatches = 0;
  std::uint64_t longest_run = 0;  // frames in the longest unbroken run
  std::int64_t round_trip = -1;   // frames, as last measured
  std::uint64_t round_trip_changes = 0;
};

class counter_check {
 public:
  static constexpr std::uint64_t mismatch_guard = 4096;

  // The value the host writes at its frame n (upper 24 bits).
  static std::int32_t sample_for(std::uint64_t frame);
  // A new round trip counts once it has held for `frames` frames (at
  // least 1, the default).
  void set_settle(std::uint64_t frames) { settle_ = frames < 1 ? 1 : frames; }
  // One frame read at the host's frame `frame`, one sample per input.
  // Answers the frame at which the host wrote what should have come back
  // when this frame is off the settled round trip (silent, garbled or
  // another value), else -1.
  std::int64_t add(std::uint64_t frame, std::span<const std::int32_t> samples);
  // A new stream (the driver made again) begins: its first value starts a
  // new run without counting as a drop-out, and its round trip (the size
  // may have changed) without counting as a change.
  void restart();
  loop_figures figures() const;

 private:
  void break_at(std::uint64_t position);

  loop_figures figures_;
  bool started_ = false;
  std::uint32_t previous_ = 0;
  std::uint64_t run_ = 0;
  std::uint64_t frame_ = 0;             // frames that carried the counter, as a position
  bool trip_restarts_ = false;         // the next round trip starts a new stream's
  std::uint64_t settle_ = 1;
  std::int64_t candidate_ = -1;         // a trip other than the settled one
  std::uint64_t candidate_frames_ = 0;  // frames in a row it held
  bool broken_ = false;                 // a drop-out or restart happened
  std::uint64_t last_break_ = 0;        // its position at the last one
  // Disagreeing frames not yet guard frames past: a ring of their
  // positions, oldest first, made once, so that add never allocates (the
  // positions grow, so no more than guard + 1 are ever pending).
  std::vector<std::uint64_t> pending_ = std::vector<std::uint64_t>(mismatch_guard + 1);
  std::size_t pending_first_ = 0, pending_count_ = 0;
};

struct input_figures {
  std::uint64_t frames = 0;   // frames compared
  std::uint64_t matched = 0;  // equal to the file's frame at the current shift
  std::uint64_t silent = 0;   // all zero before the first match
  std::uint64_t garbled = 0;  // matching the file at no shift
  std::uint64_t dropouts = 0; // shift changes
  std::int64_t first_shift = -1;  // file frame of recorded frame 0, in the first run
};

// recorded: interleaved, `channels` per frame. expected: the file's frames
// as the device delivers them (interleaved, expected_channels per frame,
// low byte cleared); recorded channels beyond the file's must be silent.
input_figures match_input(std::span<const std::int32_t> recorded, std::size_t channels,
                          std::span<const std::int32_t> expected, std::size_t expected_channels);

}  // namespace asiohost
