#pragma once
// Music-format frames as a MIDI application writes and reads them: each
// event a u32 time (a delta going out, milliseconds since the pin ran
// coming in), a u32 byte count and the bytes, padded to a multiple of 4.
// Pure functions.

#include <cstdint>
#include <string>
#include <vector>

namespace ksplay {

using midi_bytes = std::vector<std::uint8_t>;

struct timed_event {
  std::uint32_t time = 0;
  midi_bytes bytes;
};

// One frame holding `events`, each with time 0.
midi_bytes music_frame(const std::vector<midi_bytes>& events);
// The events of a frame's bytes; false when an event's count runs
// past them (the events before it are kept).
bool read_music_frame(const midi_bytes& frame, std::vector<timed_event>& events);

// "90 3C 64"
std::string hex_text(const midi_bytes& bytes);

}  // namespace ksplay
