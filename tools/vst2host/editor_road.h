#pragma once
// vst2host --editor: the plug-in's editor in a window of the host's own, as
// a Linux host shows it. The editor is asked for its size, opened into the
// window with the window's id, and called idle every 20 ms from this thread
// (JUCE's Linux wrapper makes the idling thread its message thread for the
// time of each call); the plug-in's size requests (audioMasterSizeWindow)
// resize the window. Meanwhile the input, if any, loops in real time on a
// playback thread. Standard input takes one command a line: "frame" answers
// "output frame N", N the frames of output processed so far ("no playback"
// without input), so a driver knows which output follows what it did
// (playback that falls behind the clock shifts nothing); "cc CC VALUE"
// sends the plug-in that control change (channel 1) at the start of the
// playback's next block and answers "control change at frame N" once it is
// placed ("no playback" without input); "quit" ends the
// road, as do closing the window and a stop request (SIGTERM, SIGINT); at
// its end of input the road keeps running. Then the editor is closed and
// the playback stopped.
//
// Threads: the calling thread hosts the editor; a thread of the road's own
// collects the playback's output, so a dialog's modal loop on the calling
// thread loses none; see looped_playback.h.

#include <atomic>
#include <functional>
#include <string>

#include "common/wav_file.h"
#include "tools/vst2host/host_options.h"

namespace yelt::vst2host {

struct editor_road_io {
  int commands = 0;                      // descriptor of the command lines
  const std::atomic<bool>* stop = nullptr;
  std::function<void(const std::string&)> say;  // one line, at once
};

// True when the editor opened and closed; false with `error` otherwise.
// `output`, if given, gets what the playback processed.
bool run_editor_road(vst2_instance& instance, const common::WavAudio* input, std::int32_t block_size,
                     const std::vector<midi_control_change>& changes, const editor_road_io& io,
                     common::WavAudio* output, std::string& error);

}  // namespace yelt::vst2host
