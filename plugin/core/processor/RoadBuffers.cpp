/*
 * Sizes and grows the two host-rate and two internal-rate channel buffers, keeping the raw pointer
 * arrays in step with the vectors.
 */
#include "plugin/core/processor/RoadBuffers.h"

#include <algorithm>
#include <cmath>
#include <limits>

int RoadBuffers::samplesFor(int n, double hostRate, double internalRate) {
  if (n <= 0) return 1;
  // The negated tests also catch NaN rates.
  if (!(hostRate > 0.0) || !(internalRate > 0.0)) return n + 1;
  // Example: n 512, host 44100, internal 88200 gives ceil(1024) = 1024, then 1024 + 1 = 1025.
  const double samples = std::max(std::ceil(static_cast<double>(n) * internalRate / hostRate), static_cast<double>(n)) + 1.0;
  return samples >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(samples);
}

bool RoadBuffers::reserve(int n, double hostRate, double internalRate) {
  const int needed = samplesFor(n, hostRate, internalRate);
  // A smaller need never shrinks the buffers.
  if (needed <= capacity()) return false;
  for (int c = 0; c < 2; ++c) {
    host[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(needed));
    rate[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(needed));
    hostChannels[static_cast<std::size_t>(c)] = host[static_cast<std::size_t>(c)].data();
    rateChannels[static_cast<std::size_t>(c)] = rate[static_cast<std::size_t>(c)].data();
  }
  return true;
}
