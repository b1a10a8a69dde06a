/*
 * Fills the 80 packet sizes from frames_in_packet and hands them out in a cycle; largest scans
 * every entry.
 */
#include "usb/packet_size_pattern.h"

#include <algorithm>

namespace usb {

void packet_size_pattern::build(std::uint32_t rate_hz, std::uint32_t frame_bytes) {
  // At 44100 Hz with 4-byte frames, entry 0 is 45 frames (180 bytes) and entry 1 is 89 − 45 = 44
  // frames (176 bytes).
  for (std::uint32_t i = 0; i < entries; ++i) bytes_[i] = frames_in_packet(i, rate_hz) * frame_bytes;
  rate_ = rate_hz;
  read_index_ = 0;
}

std::uint32_t packet_size_pattern::next() {
  const std::uint32_t size = bytes_[read_index_];
  read_index_ = read_index_ + 1 == entries ? 0 : read_index_ + 1;
  return size;
}

std::uint32_t packet_size_pattern::largest() const { return *std::max_element(bytes_.begin(), bytes_.end()); }

}  // namespace usb
