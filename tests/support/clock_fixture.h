#pragma once
// Runs the driver side's clock in virtual or scaled time for a scope and
// puts it back in real time afterwards.

#include "platform/core/clock.h"

namespace yelt::test {

class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { platform::the_clock().use_virtual(); }
  ~ScopedVirtualClock() { platform::the_clock().use_real(); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

  void advance_ms(uint32_t ms) { platform::the_clock().advance_ms(ms); }
  void advance(int64_t ticks) { platform::the_clock().advance(ticks); }
};

class ScopedScaledClock {
 public:
  explicit ScopedScaledClock(double factor) { platform::the_clock().use_scaled(factor); }
  ~ScopedScaledClock() { platform::the_clock().use_real(); }
  ScopedScaledClock(const ScopedScaledClock&) = delete;
  ScopedScaledClock& operator=(const ScopedScaledClock&) = delete;
};

}  // namespace yelt::test
