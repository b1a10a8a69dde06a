/*
 * Turns one streaming reading and one clock reading into the device page's texts; streaming_text
 * compares each entry with the counts kept from the previous call, then overwrites them all.
 */
#include "audcp/device_status_text.h"

namespace audcp {

std::string streaming_text(const streaming_status_t& status, transfer_counts& seen) {
  std::string text;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& entry = status.entries[i];
    if ((entry.valid != 0 || entry.direction != 0) && entry.error == 0) {
      text += i == 0 ? "" : "   ";
      text += entry.direction == common::stream_direction_output ? "Playback" : "Recording";
      // An unmoved count means no transfers since the previous reading: seen 640 and now 640 gives
      // ": ERR", now 700 gives ": OK".
      text += entry.transfer_count == seen[i] ? ": ERR" : ": OK";
    }
  }
  // Counts of skipped entries are stored too.
  remember_counts(status, seen);
  return text.empty() ? "Device is not streaming" : text;
}

void remember_counts(const streaming_status_t& status, transfer_counts& seen) {
  for (std::size_t i = 0; i < seen.size(); ++i) seen[i] = status.entries[i].transfer_count;
}

clock_texts describe_clock(const clock_status_t& status, std::uint32_t selected_rate_hz) {
  clock_texts texts;
  // Either flag alone makes the clock unlocked, and the rate note then stays empty.
  if (status.locked == 0 || status.error != 0) {
    texts.lock = "[NOT LOCKED!]";
    texts.status_extra =
        "\nNominal: " + std::to_string(static_cast<std::int32_t>(status.nominal_rate)) + " / " +
        std::to_string(static_cast<std::int32_t>(status.second_rate));
  } else {
    texts.lock = "[Locked]";
    if (status.measured_rate != selected_rate_hz)
      texts.rate_note = "@ " + std::to_string(static_cast<std::int32_t>(status.measured_rate)) + "Hz";
  }
  return texts;
}

}  // namespace audcp
