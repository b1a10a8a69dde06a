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
  step = Step::idle;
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
    step = Step::idle;  // what it was estimating has stopped sounding
    return pitch;
  }
  if (step == Step::idle && filled == span && sinceEstimate >= hop) {
    sinceEstimate = 0;
    begin();
  }
  // The block's share of the estimate: the blocks of one hop carry all of
  // it, so it ends before the next one begins.
  if (step != Step::idle) work((cost * std::max(n, 0) + hop - 1) / hop);
  return pitch;
}

void PitchDetector::begin() {
  // Oldest sample first.
  std::copy(ring.begin() + next, ring.begin() + span, window.begin());
  std::copy(ring.begin(), ring.begin() + next, window.begin() + (span - next));
  coarseLongest = longestLag / factor;
  coarseLength = span / factor - coarseLongest;
  fineLength = span - longestLag - 1;
  // The fine search looks at no more than 2 * factor + 3 lags and the best
  // one's two neighbours.
  cost = span + static_cast<long>(coarseLongest) * coarseLength + static_cast<long>(2 * factor + 5) * fineLength;
  step = Step::decimate;
}

double PitchDetector::difference(const double* x, int length, int lagged) const {
  double sum = 0.0;
  for (int j = 0; j < length; ++j) {
    const double d = x[j] - x[j + lagged];
    sum += d * d;
  }
  return sum;
}

void PitchDetector::work(long budget) {
  while (budget > 0) {
    switch (step) {
      case Step::idle:
      case Step::done:
        return;
      case Step::decimate: {
        // A box-filtered, decimated copy for the coarse search.
        const int count = span / factor;
        for (int k = 0; k < count; ++k) {
          double sum = 0.0;
          for (int i = 0; i < factor; ++i) sum += window[static_cast<std::size_t>(k * factor + i)];
          decimated[static_cast<std::size_t>(k)] = sum / factor;
        }
        budget -= span;
        running = 0.0;
        lag = 1;
        step = Step::coarse;
        break;
      }
      case Step::coarse: {
        const double d = difference(decimated.data(), coarseLength, lag);
        running += d;
        normalised[static_cast<std::size_t>(lag)] = running > 0.0 ? d * lag / running : 1.0;
        budget -= coarseLength;
        if (++lag <= coarseLongest) break;
        if (!pickCoarse()) {
          pitch = 0.0;
          step = Step::idle;
          return;
        }
        lag = low;
        step = Step::fine;
        break;
      }
      case Step::fine: {
        // The least difference at the full rate around the coarse period.
        const double d = difference(window.data(), fineLength, lag);
        if (lag == low || d < bestValue) {
          best = lag;
          bestValue = d;
        }
        budget -= fineLength;
        if (++lag > high) step = Step::done;
        break;
      }
    }
    if (step == Step::done) {
      finish();
      return;
    }
  }
}

bool PitchDetector::pickCoarse() {
  // The first dip of the normalised difference below the threshold.
  const int coarseShortest = std::max(2, static_cast<int>(rate / kHighest / factor));
  int found = 0;
  for (int candidate = coarseShortest; candidate <= coarseLongest; ++candidate) {
    if (normalised[static_cast<std::size_t>(candidate)] >= kThreshold) continue;
    while (candidate < coarseLongest &&
           normalised[static_cast<std::size_t>(candidate + 1)] < normalised[static_cast<std::size_t>(candidate)])
      ++candidate;
    found = candidate;
    break;
  }
  if (found == 0) return false;
  low = std::max(2, (found - 1) * factor - 1);
  high = std::min(longestLag, (found + 1) * factor + 1);
  return true;
}

void PitchDetector::finish() {
  // Between the best lag's neighbours for the fraction.
  const double before = difference(window.data(), fineLength, best - 1);
  const double after = difference(window.data(), fineLength, best + 1);
  const double curve = before - 2.0 * bestValue + after;
  const double shift = curve > 0.0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
  pitch = rate / (best + shift);
  step = Step::idle;
}

}  // namespace testmodules
