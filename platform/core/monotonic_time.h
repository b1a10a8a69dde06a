#pragma once
// The steady clock that real-time roads and their floors measure wakes on
// (CLOCK_MONOTONIC), in nanoseconds, and a sleep to an absolute deadline on it.

#include <time.h>

#include <cstdint>

namespace platform {

inline std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Absolute, so a late wake does not push the next deadline; a signal only
// resumes the sleep.
inline void sleep_until_monotonic_ns(std::int64_t deadline) {
  const timespec wake{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) {
  }
}

}  // namespace platform
