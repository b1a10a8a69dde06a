// Tap tempo: the mean of the last three intervals between taps, restarted
// after a pause longer than the window.
#pragma once

#include <functional>

class TapState {
public:
  using Clock = std::function<double()>;  // milliseconds

  // Without a clock the steady high-resolution clock is used.
  explicit TapState(Clock clock = {});
  virtual ~TapState() = default;

  // The interval in ms for this tap, or 0 when the tap (re)starts the timer.
  double tap();

private:
  Clock now;
  double window = 15000.0;
  double lastResult = 0.0;
  double lastTime = 0.0;
  double interval1 = 0.0;
  double interval2 = 0.0;
  bool started = false;
};
