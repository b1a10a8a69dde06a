// Follows the period of a monophonic signal from its zero crossings in one
// direction and raises `event` on the sample that completes each accepted
// period.
#pragma once

#include <cstdint>

class PeriodTracker {
public:
  explicit PeriodTracker(double rate);

  // One sample of the tracked signal; sets `event` for this sample. Inline:
  // it runs once per sample and most samples are not a crossing.
  void update(double x) {
    event = false;
    if (previous * x <= 0.0) crossing(x);
    if (waiting == 0) ++count;
    previous = x;
    if (count > timeoutCount_) restartAfterSilence();
  }

  double rate;
  double previous = 0.0;
  double slope = 0.0;
  double referenceSlope = 1.0;  // its sign is the direction being counted
  std::int32_t waiting = 1;     // 1 while no direction is chosen
  std::int32_t count = 0;       // samples since the last accepted crossing
  std::int32_t lastPeriod = 0;
  std::int32_t history0 = 0, history1 = 0, history2 = 0;  // newest first
  std::int32_t pending = 0;
  bool locked = false;
  std::int32_t average = 0;
  double slopeRatio = 0.7;
  std::int32_t tolerance = 5;
  bool event = false;

private:
  void crossing(double x);  // a sign change, or a sample at zero
  void acceptCandidate();
  void restartAfterSilence();

  std::int32_t minimumCount_;  // shorter periods are not accepted (about 1.3 kHz)
  std::int32_t timeoutCount_;  // 25 ms without an accepted period
};
