/*
 * Builds and reads the music-format frames of the MIDI pins. Each event is a 32-bit time and a
 * 32-bit byte count, followed by its bytes padded with zeros to a multiple of 4. hex_text formats
 * bytes for the printed reports.
 */
#include "tools/ksplay/music_frames.h"

#include <cstdio>
#include <cstring>

namespace ksplay {

midi_bytes music_frame(const std::vector<midi_bytes>& events) {
  midi_bytes frame;
  for (const midi_bytes& event : events) {
    // Every event is written at time 0; a 3-byte note takes 8 + 3 + 1 padding = 12 bytes.
    const std::uint32_t header[2] = {0, static_cast<std::uint32_t>(event.size())};
    const std::size_t at = frame.size();
    frame.resize(at + sizeof header);
    std::memcpy(frame.data() + at, header, sizeof header);
    frame.insert(frame.end(), event.begin(), event.end());
    frame.resize((frame.size() + 3) & ~std::size_t{3}, 0);
  }
  return frame;
}

bool read_music_frame(const midi_bytes& frame, std::vector<timed_event>& events) {
  for (std::size_t at = 0; at + 8 <= frame.size();) {
    std::uint32_t time = 0, count = 0;
    std::memcpy(&time, frame.data() + at, 4);
    std::memcpy(&count, frame.data() + at + 4, 4);
    // A count that reaches past the frame rejects it, and events read before it stay in `events`.
    // A trailing piece shorter than a header is ignored.
    if (count > frame.size() - at - 8) return false;
    events.push_back({time, midi_bytes(frame.begin() + at + 8, frame.begin() + at + 8 + count)});
    at += 8 + ((count + 3) & ~std::uint32_t{3});
  }
  return true;
}

std::string hex_text(const midi_bytes& bytes) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
    text += byte;
  }
  return text;
}

}  // namespace ksplay
