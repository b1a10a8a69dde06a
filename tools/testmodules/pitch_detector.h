// The tuner stage's pitch detector: keeps the last samples across blocks and
// now and then estimates their fundamental in the time domain (difference
// function, cumulative mean normalised, absolute threshold), first on a
// decimated copy to find the period's neighbourhood, then at the full rate
// for the fraction of a sample.
#pragma once

#include <vector>

namespace testmodules {

class PitchDetector {
public:
  // The range the tuner's modes cover.
  static constexpr double kLowest = 25.0, kHighest = 1400.0;

  // Memory for rates up to maxRate is taken here, never while processing.
  explicit PitchDetector(double maxRate);

  // Forgets what it heard.
  void setRate(double rate);

  // Adds a block; answers the pitch in Hz, or 0 when the input is silent,
  // aperiodic, or not yet long enough to tell.
  double push(const double* in, int n);

private:
  double estimate();
  double difference(const double* x, int window, int lag) const;

  std::vector<double> ring, window, decimated, normalised;
  double rate = 0.0;
  int span = 0;       // samples analysed: two periods of the lowest pitch
  int longestLag = 0;
  int factor = 1;     // decimation of the coarse search
  int hop = 0;        // samples between estimates
  int next = 0;       // where the next sample goes in the ring
  int filled = 0;
  int sinceEstimate = 0;
  double pitch = 0.0;
};

}  // namespace testmodules
