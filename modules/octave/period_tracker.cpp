/*
 * Decides which zero crossings mark a period. crossing screens each candidate by direction,
 * length, steepness and harmonic relation, and acceptCandidate pushes accepted counts into the
 * history. The tracker locks onto a stable period or falls out of lock.
 */
#include "modules/octave/period_tracker.h"

#include <cmath>
#include <cstdlib>

// At 44100 Hz the shortest accepted count is 33 samples and the timeout is 1102.
PeriodTracker::PeriodTracker(double rate)
    : rate(rate),
      minimumCount_(static_cast<std::int32_t>(rate * 0.000758725)),
      timeoutCount_(static_cast<std::int32_t>(rate * 0.025)) {}

void PeriodTracker::crossing(double x) {
  slope = x - previous;
  if (slope * referenceSlope > 0.0) {
    const bool tooShort = count <= minimumCount_;
    const bool tooWeak = std::fabs(slope) < slopeRatio * std::fabs(referenceSlope);
    // A count near half or a third of the last period counts as a harmonic: with lastPeriod 200, a
    // count of 100 is rejected.
    const bool harmonic = std::abs(lastPeriod - 2 * count) <= tolerance || std::abs(lastPeriod - 3 * count) <= tolerance;
    if (!tooShort && !tooWeak && !harmonic) acceptCandidate();
  } else if (waiting == 1) {
    // The first crossing after a reset chooses the direction counted.
    slope = x;
    referenceSlope = x;
    waiting = 0;
  }
}

void PeriodTracker::acceptCandidate() {
  if (locked) {
    if (std::abs(count - average) < tolerance) {
      history2 = history1;
      history1 = history0;
      history0 = count;
      lastPeriod = count;
      average = static_cast<std::int32_t>((history0 + history1 + history2) * (1.0 / 3.0));
      referenceSlope = slope;
      count = 0;
      pending = 0;
      event = true;
    } else if (count > average + tolerance) {
      // Much longer than the locked period: start over from here.
      event = true;
      lastPeriod = count;
      referenceSlope = slope;
      count = 0;
      average = 0;
      pending = 0;
      locked = false;
    } else if (std::abs(count - 2 * pending) < tolerance) {
      // The held short interval and this one form one period.
      history2 = history1;
      history1 = pending;
      history0 = count - pending;
      lastPeriod = count - pending;
      referenceSlope = slope;
      count = 0;
      locked = false;
      average = 0;
      event = true;
    } else {
      pending = count;
    }
    return;
  }

  const std::int32_t previous0 = history0;
  const std::int32_t previous1 = history1;
  history2 = history1;
  history1 = history0;
  history0 = count;
  lastPeriod = count;
  referenceSlope = slope;
  event = true;
  // Three counts within 5 of each other lock: after 100 and 102, a count of 101 locks with an
  // average of 101.
  if (std::abs(previous0 - count) < tolerance && std::abs(previous1 - count) < tolerance) {
    locked = true;
    average = static_cast<std::int32_t>((previous1 + count + previous0) * (1.0 / 3.0));
  } else {
    locked = false;
    average = 0;
  }
  count = 0;
}

void PeriodTracker::restartAfterSilence() {
  count = 0;
  waiting = 1;
  slope = 0.0;
  referenceSlope = 0.0;
}
