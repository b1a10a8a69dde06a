// The on/off fade: a switch change fades the old path out over 16 ms and the
// new path in over the next 16 ms.
#pragma once

#include <cstdint>
#include <vector>

class BypassFade {
public:
  enum State : std::int32_t { steady = 0, fadingDown = 1, fadingUp = 2 };

  // `capacity`: the longest slice fill() is given; nothing allocates later.
  BypassFade(double rate, float lastSwitch, std::int32_t capacity);

  void reserve(std::int32_t capacity);
  std::int32_t capacity() const { return static_cast<std::int32_t>(modes.size()); }

  // True when a block with switch value s needs no fade: every gain is 1 and
  // every mode s, and fill() would change nothing else.
  bool isSteady(float s) const { return state == steady && s == lastSwitch; }

  // Fills gains[0..n) and modes[0..n) for switch value s; n <= capacity().
  // Consecutive slices continue the same ramps.
  void fill(float s, double* gains, std::int32_t n);

  std::int32_t length;  // samples per ramp, at least 1
  std::vector<double> rampUp;
  std::vector<double> rampDown;
  std::int32_t index = 0;
  std::int32_t state = steady;
  float lastSwitch;
  std::vector<float> modes;  // per sample: 1.0 processed path, other values dry
};
