/*
 * Builds the two linear ramps once, then fills per-sample gains and path flags for each block. The
 * old path ramps down, then the new path ramps up, and index and state carry over between calls.
 */
#include "modules/octave/bypass_fade.h"

#include <algorithm>
#include <cmath>

BypassFade::BypassFade(double rate, float lastSwitch, std::int32_t capacity)
    // At least one sample, so that very low rates still have a ramp.
    : length(std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(rate * 0.016)))),
      rampUp(static_cast<std::size_t>(length)),
      rampDown(static_cast<std::size_t>(length)),
      lastSwitch(lastSwitch) {
  for (std::int32_t i = 0; i < length; ++i) {
    // rampUp rises from 0 to (length-1)/length and rampDown falls from 1 to 1/length. Neither
    // reaches its end value; the steady state supplies the 1.
    rampUp[static_cast<std::size_t>(i)] = static_cast<double>(i) / length;
    rampDown[static_cast<std::size_t>(i)] = static_cast<double>(length - i) / length;
  }
  reserve(capacity);
}

void BypassFade::reserve(std::int32_t capacity) {
  modes.assign(static_cast<std::size_t>(std::max<std::int32_t>(1, capacity)), 0.0f);
}

void BypassFade::fill(float s, double* gains, std::int32_t n) {
  float* mode = modes.data();
  // No fade is running and the switch has not moved, so every gain is 1 and every sample takes the
  // current path.
  if (s == lastSwitch && state == steady) {
    std::fill(gains, gains + n, 1.0);
    std::fill(mode, mode + n, s);
    return;
  }
  if (state == steady)
    state = fadingDown;
  else if (s != lastSwitch)
    state = fadingDown;  // a reversal goes on from the same index in the down ramp
  // While fading down, the old path is the other one: for a new s of 1 the flag is 0 (dry);
  // otherwise it is 1.0 (processed).
  const float previousPath = s != 1.0f ? 1.0f : 0.0f;
  for (std::int32_t i = 0; i < n; ++i) {
    switch (state) {
      case fadingDown:
        gains[i] = rampDown[static_cast<std::size_t>(index)];
        mode[i] = previousPath;
        if (++index >= length) {
          state = fadingUp;
          index = 0;
        }
        break;
      case fadingUp:
        gains[i] = rampUp[static_cast<std::size_t>(index)];
        mode[i] = s;
        if (++index >= length) {
          state = steady;
          index = 0;
        }
        break;
      default:
        gains[i] = 1.0;
        mode[i] = s;
        break;
    }
  }
  lastSwitch = s;
}
