#include "ruasio/buffer_size_rule.h"

#include <algorithm>
#include <cmath>

#include "common/sample_rates.h"

buffer_size_offer offer_buffer_sizes(std::optional<kernel_buffer_limits> limits, std::uint32_t stored_tenths_ms,
                                     std::uint32_t rate_hz) {
  const kernel_buffer_limits l = limits.value_or(fallback_buffer_limits);
  const std::uint64_t granularity = std::max<std::uint32_t>(l.granularity, 1);
  // The kernel's limits cover the double buffer; a half is what the host sees.
  // A half below one whole packet never flips regularly, so none is offered.
  std::uint64_t minimum = std::max<std::uint64_t>(l.minimum / 2, packet_frames(rate_hz));
  std::uint64_t maximum = l.maximum / 2;
  // The stored latency rounded up to whole frames.
  std::uint64_t preferred = (std::uint64_t{stored_tenths_ms} * rate_hz + 9999) / 10000;

  maximum -= maximum % granularity;
  preferred = std::min(preferred, maximum);
  preferred -= preferred % granularity;
  // The next multiple strictly above: a minimum already on a multiple rises
  // by one whole granularity.
  if (granularity > 1) minimum = minimum + granularity - minimum % granularity;
  preferred = std::max(preferred, minimum);

  auto word = [](std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); };
  return {word(minimum), word(maximum), word(preferred), word(granularity)};
}

std::uint32_t rate_bit_of(double rate_hz) {
  if (!std::isfinite(rate_hz) || rate_hz < 0 || rate_hz > 4.0e9) return 0;
  return common::rate_to_bit(static_cast<std::uint32_t>(rate_hz + 0.5));
}
