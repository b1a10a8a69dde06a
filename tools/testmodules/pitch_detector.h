// The tuner stage's pitch detector: keeps the last samples across blocks and
// now and then estimates their fundamental in the time domain (difference
// function, cumulative mean normalised, absolute threshold), first on a
// decimated copy to find the period's neighbourhood, then at the full rate
// for the fraction of a sample.
//
// An estimate works on a copy of the samples taken when it begins, and its
// work is spread over the blocks that follow in proportion to their length,
// so that it ends within the samples between two estimates and no block
// carries it whole. Its answer is the same, one such interval later.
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
  enum class Step { idle, decimate, coarse, fine, done };

  void begin();
  // Does at least `budget` samples' worth of differences of the estimate
  // in progress (fewer when it ends first).
  void work(long budget);
  bool pickCoarse();
  void finish();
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

  // The estimate in progress.
  Step step = Step::idle;
  long cost = 0;  // differences it takes at most, in samples
  int coarseLongest = 0, coarseLength = 0, fineLength = 0;
  int lag = 0;
  double running = 0.0;
  int low = 0, high = 0, best = 0;
  double bestValue = 0.0;
};

}  // namespace testmodules
