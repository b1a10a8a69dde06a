#pragma once
// The buffer sizes the driver offers its host, from the kernel's limits
// for the rate (whole double buffers), the stored latency and the rate.
// Pure functions.

#include <cstdint>
#include <optional>

struct kernel_buffer_limits {
  std::uint32_t granularity;
  std::uint32_t minimum;  // frames per double buffer
  std::uint32_t maximum;
};

// What the driver uses when the kernel answers no limits.
inline constexpr kernel_buffer_limits fallback_buffer_limits{6, 24, 960};

struct buffer_size_offer {
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t preferred;
  std::int32_t granularity;
};

// limits: the kernel's answer, or nothing when it failed. stored_tenths_ms:
// the "buffer_size" setting. rate_hz: the current rate, truncated.
buffer_size_offer offer_buffer_sizes(std::optional<kernel_buffer_limits> limits, std::uint32_t stored_tenths_ms,
                                     std::uint32_t rate_hz);

// A host's rate as a rate bit: rounded to whole Hz and looked up; 0 for a
// rate that is not finite, negative or beyond any rate.
std::uint32_t rate_bit_of(double rate_hz);

// Frames of one 1 ms packet at the rate, rounded up.
constexpr std::uint32_t packet_frames(std::uint32_t rate_hz) { return (rate_hz + 999) / 1000; }
