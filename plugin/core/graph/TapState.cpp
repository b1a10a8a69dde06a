/*
 * Measures the time between taps on a millisecond clock and averages the last three intervals; a
 * first tap, or a tap after a pause longer than the window, restarts the count.
 */
#include "plugin/core/graph/TapState.h"

#include <chrono>

namespace {

double steadyMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TapState::TapState(Clock clock) : now(clock ? std::move(clock) : Clock(steadyMilliseconds)) {}

double TapState::tap() {
  const double time = now();
  const double interval = time - lastTime;
  if (interval > window || !started) {
    started = true;
    interval1 = interval2 = 0.0;
    lastTime = time;
    return 0.0;
  }
  // Missing intervals count as 0 until three are held: taps 500 ms apart return 166.7, then 333.3,
  // then 500.
  lastResult = (interval + interval1 + interval2) / 3.0;
  interval2 = interval1;
  interval1 = interval;
  lastTime = time;
  return lastResult;
}
