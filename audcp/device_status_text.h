#pragma once
// The device page's status texts, read every 100 ms: one "Playback" or
// "Recording" part per streaming entry that is valid (or has a direction)
// and has no error, "ERR" when its transfer count has not moved since the
// previous reading, else "OK"; and the clock's lock note. No state of its
// own: the caller keeps the counts seen last.

#include <array>
#include <cstdint>
#include <string>

#include "ruaudapi/ruaudapi.h"

namespace audcp {

using transfer_counts = std::array<std::uint32_t, common::streaming_status_entry_count>;

// The streaming text of a reading; every entry's count goes into seen.
std::string streaming_text(const streaming_status_t& status, transfer_counts& seen);
void remember_counts(const streaming_status_t& status, transfer_counts& seen);

struct clock_texts {
  std::string lock;          // "[Locked]" or "[NOT LOCKED!]"
  std::string rate_note;     // "@ 44100Hz" when the measured rate is not the selected one
  std::string status_extra;  // appended to the streaming text when not locked
};
clock_texts describe_clock(const clock_status_t& status, std::uint32_t selected_rate_hz);

}  // namespace audcp
