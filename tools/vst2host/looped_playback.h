#pragma once
// The input played through an instance in a loop, at the pace of the clock,
// on a thread of its own (a host's audio thread while its editor is open):
// the thread takes a real-time priority where the process may, sleeps to
// absolute deadlines, and hands each block's output to the owner through a
// ring of eight seconds made before it starts, so it allocates nothing and
// never waits on the owner. Output the owner does not collect in time is
// counted as lost, never written over. Control changes go to the plug-in
// at their frames, counted from the first frame played (not again when the
// input starts over). A change asked for while it plays goes in at the start
// of the next block, handed over through an atomic slot, so the playback
// thread neither locks nor allocates for it.
//
// Threads: start and stop on the owner's thread; drain and discard on one
// thread at a time (the owner's or one it hands them to) between them; the
// instance is processed only on the playback thread between start and stop
// (its other calls, the editor's, stay on the owner's thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/wav_file.h"
#include "tools/vst2host/host_options.h"

namespace yelt::vst2host {

class looped_playback {
public:
  // `changes` sorted by frame; `input` outlives the playback.
  looped_playback(vst2_instance& instance, const common::WavAudio& input, std::int32_t block_size,
                  const std::vector<midi_control_change>& changes);
  ~looped_playback();
  looped_playback(const looped_playback&) = delete;
  looped_playback& operator=(const looped_playback&) = delete;

  // Resumes the instance and starts the thread; false (with `error`) when
  // the plug-in or the input cannot be played.
  bool start(std::string& error);
  // Ends the thread after the block in hand and suspends the instance.
  void stop();
  // Appends what was processed since the last call to `output` (its rate
  // and channels set on the first call).
  void drain(common::WavAudio& output);
  // Lets go of what was processed since the last call.
  void discard();

  std::uint64_t lost_frames() const { return lost_.load(); }
  // Frames processed so far: while none is lost, the position in the
  // collected output that the next block takes. Any thread.
  std::uint64_t output_frames() const { return written_.load(std::memory_order_acquire); }
  // A control change (channel 1) at the start of the next block: answers
  // the frame it went in at once the playback thread placed it, or nothing
  // when it was not placed within `limit`. One thread at a time, between
  // start and stop.
  std::optional<std::uint64_t> place_change(std::uint8_t controller, std::uint8_t value,
                                            std::chrono::milliseconds limit);
  // The playback thread's scheduling, in words, once it started.
  const std::string& scheduling() const { return scheduling_; }

private:
  void run();
  void push(std::size_t frames);
  void take_asked_change(std::size_t start);

  vst2_instance& instance_;
  const common::WavAudio& input_;
  const std::size_t block_;
  const std::vector<midi_control_change> changes_;
  std::vector<midi_control_change> block_changes_;  // room for all, made before the thread starts
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> in_pointers_, out_pointers_;

  // Interleaved frames of every output channel; the counts only grow.
  std::vector<float> ring_;
  std::size_t ring_frames_ = 0;
  std::atomic<std::uint64_t> written_{0}, read_{0}, lost_{0};

  // The asked change, 1 << 16 | controller << 8 | value (0: none), and the
  // frame the playback thread placed it at.
  std::atomic<std::uint32_t> asked_{0};
  std::atomic<std::uint64_t> placed_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::string scheduling_;
};

}  // namespace yelt::vst2host
