#pragma once
// What vst2host does with one instance (process a WAV file in blocks with
// control changes at given frames) and the whole command: load, open one or
// several instances on one or several threads, process, save the chunk.

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/wav_file.h"
#include "tools/vst2host/host_options.h"

namespace yelt::vst2host {

// A run at the pace of the clock: each block starts no earlier than its
// first frame's time after the first block; `started` is called once before
// it, and `stop` (set from a signal handler) ends the run after the block
// in hand, the output cut to the frames processed.
struct real_time_pace {
  const std::atomic<bool>* stop = nullptr;
  std::function<void()> started;
  // Called with the frames processed so far after each second of them.
  std::function<void(std::size_t frames)> progress;
};

// True when the plug-in can process (processReplacing, 0..64 inputs,
// 1..64 outputs); else false with `error` set.
bool can_process(const AEffect* effect, std::string& error);

// Takes the changes from `next` on that fall before `start + frames` into
// `block`, their frames made relative to `start` (a late one at 0), and
// moves `next` past them. `block` is cleared first; it allocates only when
// it has no room.
void take_block_changes(std::vector<midi_control_change>::const_iterator& next,
                        std::vector<midi_control_change>::const_iterator end, std::size_t start, std::size_t frames,
                        std::vector<midi_control_change>& block);

// Sets rate and block size, resumes, runs processReplacing over `input` in
// blocks of `block_size` (the last one shorter), each block preceded by the
// control changes whose frames fall in it, and suspends. Plug-in inputs
// beyond the file's channels get the last channel (a mono file feeds both
// sides of a stereo plug-in); the output has one channel per plug-in output.
// Without `pace` blocks follow each other at once.
bool process_audio(vst2_instance& instance, const common::WavAudio& input, std::int32_t block_size,
                   const std::vector<midi_control_change>& changes, common::WavAudio& output, std::string& error,
                   const real_time_pace* pace = nullptr);

// vst2host's command line (see host_options.h); answers the exit code.
int run_vst2host(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace yelt::vst2host
