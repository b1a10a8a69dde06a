#include "tools/testmodules/pitch_detector.h"

#include <algorithm>
#include <cmath>

namespace testmodules {

namespace {

constexpr double kCoarseRate = 11025.0;   // enough for the highest pitch's period
constexpr double kThreshold = 0.15;       // normalised difference that counts as periodic
constexpr double kSilence = 1e-4;         // peak below this: nothing to tune
constexpr double kEstimatesPerSecond = 43.0;

int longestLagFor(double rate) { return static_cast<int>(std::ceil(rate / PitchDetector::kLowest)); }

}  // namespace

PitchDetector::PitchDetector(double maxRate) {
  const std::size_t capacity = 2 * static_cast<std::size_t>(longestLagFor(maxRate));
  ring.assign(capacity, 0.0);
  window.assign(capacity, 0.0);
  decimated.assign(capacity, 0.0);
  normalised.assign(capacity, 0.0);
  setRate(maxRate);
}

void PitchDetector::setRate(double newRate) {
  rate = newRate > 0.0 ? newRate : 44100.0;
  // Above the rate the memory was taken for, the lowest pitch rises.
  longestLag = std::min(longestLagFor(rate), static_cast<int>(ring.size() / 2));
  span = 2 * longestLag;
  factor = std::max(1, static_cast<int>(std::lround(rate / kCoarseRate)));
  hop = std::max(1, static_cast<int>(rate / kEstimatesPerSecond));
  next = filled = sinceEstimate = 0;
  pitch = 0.0;
}

double PitchDetector::push(const double* in, int n) {
  double peak = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = std::isfinite(in[i]) ? in[i] : 0.0;
    peak = std::max(peak, std::fabs(x));
    ring[static_cast<std::size_t>(next)] = x;
    next = next + 1 == span ? 0 : next + 1;
  }
  filled = static_cast<int>(std::min<long>(static_cast<long>(filled) + std::max(n, 0), span));
  sinceEstimate = static_cast<int>(std::min<long>(static_cast<long>(sinceEstimate) + std::max(n, 0), hop));
  if (peak < kSilence) {
    pitch = 0.0;
  } else if (filled == span && sinceEstimate >= hop) {
    // At most one estimate a block keeps the work per block bounded.
    sinceEstimate = 0;
    pitch = estimate();
  }
  return pitch;
}

double PitchDetector::difference(const double* x, int length, int lag) const {
  double sum = 0.0;
  for (int j = 0; j < length; ++j) {
    const double d = x[j] - x[j + lag];
    sum += d * d;
  }
  return sum;
}

double PitchDetector::estimate() {
  // Oldest sample first.
  std::copy(ring.begin() + next, ring.begin() + span, window.begin());
  std::copy(ring.begin(), ring.begin() + next, window.begin() + (span - next));

  // Coarse: the first dip of the normalised difference below the threshold,
  // on a box-filtered, decimated copy.
  const int count = span / factor;
  for (int k = 0; k < count; ++k) {
    double sum = 0.0;
    for (int i = 0; i < factor; ++i) sum += window[static_cast<std::size_t>(k * factor + i)];
    decimated[static_cast<std::size_t>(k)] = sum / factor;
  }
  const int coarseLongest = longestLag / factor;
  const int coarseLength = count - coarseLongest;
  const int coarseShortest = std::max(2, static_cast<int>(rate / kHighest / factor));
  double running = 0.0;
  int found = 0;
  for (int lag = 1; lag <= coarseLongest; ++lag) {
    const double d = difference(decimated.data(), coarseLength, lag);
    running += d;
    normalised[static_cast<std::size_t>(lag)] = running > 0.0 ? d * lag / running : 1.0;
  }
  for (int lag = coarseShortest; lag <= coarseLongest; ++lag) {
    if (normalised[static_cast<std::size_t>(lag)] >= kThreshold) continue;
    while (lag < coarseLongest && normalised[static_cast<std::size_t>(lag + 1)] < normalised[static_cast<std::size_t>(lag)]) ++lag;
    found = lag;
    break;
  }
  if (found == 0) return 0.0;

  // Fine: the least difference at the full rate around the coarse period,
  // between its neighbours for the fraction.
  const int length = span - longestLag - 1;
  const int low = std::max(2, (found - 1) * factor - 1);
  const int high = std::min(longestLag, (found + 1) * factor + 1);
  int best = low;
  double bestValue = difference(window.data(), length, low);
  for (int lag = low + 1; lag <= high; ++lag) {
    const double d = difference(window.data(), length, lag);
    if (d < bestValue) {
      best = lag;
      bestValue = d;
    }
  }
  const double before = difference(window.data(), length, best - 1);
  const double after = difference(window.data(), length, best + 1);
  const double curve = before - 2.0 * bestValue + after;
  const double shift = curve > 0.0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
  return rate / (best + shift);
}

}  // namespace testmodules
