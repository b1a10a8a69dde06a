#pragma once
// The sizes of the 1 ms packets an output engine sends: 80 entries that
// together carry exactly 80 × rate / 1000 frames, each entry ceil((i + 1) ×
// rate / 1000) − ceil(i × rate / 1000) whole frames, so no rate drifts. Each
// output engine keeps its own pattern, built from its own wire frame size;
// input packets are sized by the device.
//
// Threads: built at start and read by the engine's transfer processing, both
// under the engine's spin lock.

#include <array>
#include <cstdint>

namespace usb {

class packet_size_pattern {
 public:
  static constexpr std::uint32_t entries = 80;

  // Rebuilds the entries for a rate and a wire frame size; the read index
  // starts again at entry 0.
  void build(std::uint32_t rate_hz, std::uint32_t frame_bytes);
  // The next packet's size in bytes; wraps after the last entry.
  std::uint32_t next();

  std::uint32_t entry(std::uint32_t index) const { return bytes_[index]; }
  std::uint32_t read_index() const { return read_index_; }
  std::uint32_t rate() const { return rate_; }
  // The largest entry.
  std::uint32_t largest() const;

 private:
  std::array<std::uint32_t, entries> bytes_{};
  std::uint32_t read_index_ = 0;
  std::uint32_t rate_ = 0;
};

// Frames in packet i of a stream at rate_hz: the whole frames that fall due
// in millisecond i.
constexpr std::uint32_t frames_in_packet(std::uint64_t i, std::uint32_t rate_hz) {
  const auto due = [rate_hz](std::uint64_t ms) { return (ms * rate_hz + 999) / 1000; };
  return static_cast<std::uint32_t>(due(i + 1) - due(i));
}

}  // namespace usb
