#pragma once
// The two pairs of double buffers of an instance's processing road: the
// host-rate pair and the internal-rate pair. An up-converting input stage
// produces more samples than the host block, so both pairs hold at least
// n * internal rate / host rate + 1 samples, and never fewer than n + 1: the
// host pair carries the host block whatever the rates, and without an input
// converter a piece reaches the internal-rate stages unconverted. They only
// grow, and growing is the only allocation. Audio thread (and prepareToPlay
// under the callback lock).

#include <array>
#include <vector>

class RoadBuffers {
public:
  // Makes room for a host block of n samples at the given rates (an
  // internal rate of 0 or below counts as the host rate); answers whether
  // the buffers grew.
  bool reserve(int n, double hostRate, double internalRate);

  // Samples each buffer holds.
  int capacity() const { return static_cast<int>(host[0].size()); }
  double** hostPointers() { return hostChannels.data(); }
  double** ratePointers() { return rateChannels.data(); }

  // The samples a block of n host samples may become at the internal rate,
  // and at least the block itself.
  static int samplesFor(int n, double hostRate, double internalRate);

private:
  std::array<std::vector<double>, 2> host, rate;
  std::array<double*, 2> hostChannels{}, rateChannels{};
};
