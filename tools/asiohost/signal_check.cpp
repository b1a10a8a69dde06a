/*
 * Implements the two checks declared in the header. counter_check::add reads each frame's 24-bit
 * counter and compares it with the previous value to count lost frames, repeated frames and
 * breaks. It keeps disagreeing frames in a fixed ring until a break withdraws them or they fall
 * far enough behind to count. It also tracks the round trip through a candidate that must hold for
 * settle_ frames before it replaces the settled one. match_input indexes the expected file by
 * three-frame keys, then walks the recording with a shift that only a fresh key lookup changes.
 */
#include "tools/asiohost/signal_check.h"

#include <algorithm>
#include <unordered_map>

namespace asiohost {
namespace {

// Every counter step and trip below is taken modulo this range, so values wrap from 0xFFFFFF to 0.
constexpr std::uint32_t counter_mask = 0xFFFFFF;

}  // namespace

std::int32_t counter_check::sample_for(std::uint64_t frame) {
  // Frame 0 gives 1 << 8 = 256 with a zero low byte, and frame 0xFFFFFF wraps to 0.
  return static_cast<std::int32_t>(((static_cast<std::uint32_t>(frame) + 1) & counter_mask) << 8);
}

std::int64_t counter_check::add(std::uint64_t frame, std::span<const std::int32_t> samples) {
  if (samples.empty()) return -1;
  // Where the host wrote what the settled round trip brings back here.
  const std::int64_t expected_from =
      figures_.round_trip < 0 ? -1 : std::max<std::int64_t>(static_cast<std::int64_t>(frame) - figures_.round_trip, 0);
  const std::int32_t first = samples[0];
  // sample_for never sets the low byte, so one such sample marks the whole frame garbled and its
  // counter is not read.
  if (std::any_of(samples.begin(), samples.end(), [](std::int32_t s) { return (s & 0xFF) != 0; })) {
    ++figures_.garbled_frames;
    // Its place in the counter goes by, so the run goes on.
    if (started_) previous_ = (previous_ + 1) & counter_mask;
    return expected_from;
  }
  const std::uint32_t counter = static_cast<std::uint32_t>(first) >> 8;
  // Silence before the loop closes; the next value counts any gap. The
  // counter itself passes 0 once every 2^24 frames.
  const bool wrapped = started_ && previous_ == counter_mask;
  // Before the first value nothing is expected yet, so silence then answers -1.
  if (counter == 0 && !wrapped) return started_ ? expected_from : -1;
  ++figures_.frames;
  // Positions count only counter-carrying frames, so the guard distances below are in those
  // frames, not host frames.
  const std::uint64_t position = frame_++;
  bool continues = false;
  if (started_) {
    const std::uint32_t step = (counter - previous_) & counter_mask;
    continues = step == 1;
    if (!continues) {
      ++figures_.dropouts;
      if (step == 0) {
        ++figures_.repeated_frames;
      } else if (step < counter_mask / 2) {
        // A forward jump of step skips step - 1 values.
        figures_.lost_frames += step - 1;
      } else {
        // A step over half the range is a backward jump: from previous 100 to counter 98 the step
        // is 0xFFFFFE, and 0x1000000 - step = 2, so 3 frames (98 to 100) count as repeated.
        figures_.repeated_frames += (counter_mask + 1 - step) + 1;
      }
      break_at(position);
    }
  }
  // A disagreement that no break followed within mismatch_guard positions is final and leaves the
  // ring as a counted mismatch.
  while (pending_count_ != 0 && pending_[pending_first_] + mismatch_guard < position) {
    pending_first_ = (pending_first_ + 1) % pending_.size();
    --pending_count_;
    ++figures_.channel_mismatches;
  }
  const bool disagree = std::any_of(samples.begin(), samples.end(), [&](std::int32_t s) { return s != first; });
  // Disagreements within the guard after the last break or restart are expected around it and are
  // never queued.
  if (disagree && (!broken_ || position > last_break_ + mismatch_guard)) {
    pending_[(pending_first_ + pending_count_) % pending_.size()] = position;
    ++pending_count_;
  }
  run_ = continues ? run_ + 1 : 1;
  figures_.longest_run = std::max(figures_.longest_run, run_);
  started_ = true;
  previous_ = counter;
  // Counter value v was written at frame v - 1 (modulo the counter's range).
  const auto trip = static_cast<std::int64_t>((static_cast<std::uint32_t>(frame) - (counter - 1)) & counter_mask);
  // A new stream may have a new size, so its first trip is no change.
  if (figures_.round_trip < 0 || trip_restarts_) {
    figures_.round_trip = trip;
    trip_restarts_ = false;
    candidate_frames_ = 0;
    return -1;
  }
  if (trip == figures_.round_trip) {
    candidate_frames_ = 0;
    return -1;
  }
  // Only consecutive frames at the same new trip add up; any other trip starts the count again at
  // 1, and a frame back on the settled trip clears it.
  candidate_frames_ = trip == candidate_ ? candidate_frames_ + 1 : 1;
  candidate_ = trip;
  // With settle 1 the first differing frame settles the new trip at once; either way this frame
  // still answers from the old trip.
  if (candidate_frames_ >= settle_) {
    ++figures_.round_trip_changes;
    figures_.round_trip = trip;
    candidate_frames_ = 0;
  }
  return expected_from;
}

void counter_check::restart() {
  // The break goes at the next position, so disagreements queued in the guard before it are
  // dropped, and none in the guard after it is queued.
  if (started_) break_at(frame_);
  started_ = false;
  trip_restarts_ = true;
}

void counter_check::break_at(std::uint64_t position) {
  broken_ = true;
  last_break_ = position;
  // Disagreements close before a break belong to it.
  while (pending_count_ != 0 &&
         pending_[(pending_first_ + pending_count_ - 1) % pending_.size()] + mismatch_guard > position)
    --pending_count_;
}

loop_figures counter_check::figures() const {
  loop_figures f = figures_;
  // Pending disagreements count in this snapshot, but a later break can still withdraw them from
  // the next one.
  f.channel_mismatches += pending_count_;
  return f;
}

input_figures match_input(std::span<const std::int32_t> recorded, std::size_t channels,
                          std::span<const std::int32_t> expected, std::size_t expected_channels) {
  input_figures f;
  if (channels == 0 || expected_channels == 0) return f;
  const std::size_t frames = recorded.size() / channels;
  const std::size_t length = expected.size() / expected_channels;
  f.frames = frames;
  if (length == 0) {
    // An empty file matches nothing, so every frame counts as garbled.
    f.garbled = frames;
    return f;
  }
  const std::size_t compared = std::min(channels, expected_channels);
  auto at = [&](std::size_t frame, std::size_t channel) { return recorded[frame * channels + channel]; };
  auto file = [&](std::size_t position, std::size_t channel) {
    return expected[(position % length) * expected_channels + channel];
  };
  auto equal = [&](std::size_t frame, std::size_t position) {
    for (std::size_t c = 0; c < channels; ++c)
      if (at(frame, c) != (c < compared ? file(position, c) : 0)) return false;
    return true;
  };
  // Three frames of the first channel find a place in the file.
  constexpr std::size_t key_frames = 3;
  auto key = [](std::int32_t a, std::int32_t b, std::int32_t c) {
    // Each sample keeps its upper 24 bits, and the 40- and 20-bit shifts overlap, so two triples
    // can share a key; a found place is therefore still checked with equal.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a) >> 8) << 40) ^
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(b) >> 8) << 20) ^
           (static_cast<std::uint32_t>(c) >> 8);
  };
  std::unordered_map<std::uint64_t, std::size_t> places;
  // file wraps modulo length, so keys also cover triples that run over the loop's end; emplace
  // keeps the first position of a repeated key, so only that place is tried.
  for (std::size_t p = 0; p < length; ++p)
    places.emplace(key(file(p, 0), file(p + 1, 0), file(p + 2, 0)), p);

  bool placed = false;
  std::size_t shift = 0;  // file position of recorded frame 0, modulo the length
  for (std::size_t i = 0; i < frames; ++i) {
    if (placed && equal(i, i + shift)) {
      ++f.matched;
      continue;
    }
    bool silent = true;
    for (std::size_t c = 0; c < channels; ++c) silent = silent && at(i, c) == 0;
    if (silent) {
      ++f.silent;
      continue;
    }
    std::size_t place = 0;
    bool found = false;
    // The last two frames cannot form a key, so unless they continue the current shift or are
    // silent they count as garbled.
    if (i + key_frames <= frames) {
      const auto it = places.find(key(at(i, 0), at(i + 1, 0), at(i + 2, 0)));
      found = it != places.end() && equal(i, it->second);
      if (found) place = it->second;
    }
    if (!found) {
      ++f.garbled;
      continue;
    }
    if (placed) ++f.dropouts;
    // A recording of 1500 frames against a 1000-frame file: frame i = 1500 found at place 200
    // gives (200 + 1000 - 500) % 1000 = 700, and 1500 + 700 wraps back to 200.
    shift = (place + length - i % length) % length;
    if (!placed) f.first_shift = static_cast<std::int64_t>(shift);
    placed = true;
    ++f.matched;
  }
  return f;
}

}  // namespace asiohost
