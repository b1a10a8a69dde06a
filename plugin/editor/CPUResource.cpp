/*
 * Measures the machine's processor load by differencing cumulative kernel, user and idle times
 * between two readings. One previous reading is shared by every instance in the process: it lives
 * in a function-local static guarded by a mutex. The constructor seeds that reading, and each
 * sample() replaces it. The resulting load is then shifted into this instance's three-slot history
 * outside the lock.
 */
#include "plugin/editor/CPUResource.h"

#include <cstdint>
#include <mutex>

#include <juce_core/juce_core.h>

#include "plugin/core/foundation/YPlatformServices.h"

namespace {

struct SharedSample {
  std::mutex lock;
  bool present = false;
  YProcessorTimes previous;
};

SharedSample& shared() {
  static SharedSample sample;
  return sample;
}

// The busy share of the interval between two readings, 0..1.
float loadBetween(const YProcessorTimes& before, const YProcessorTimes& now) {
  const auto idle = static_cast<std::int64_t>(now.idle - before.idle);
  const auto total = static_cast<std::int64_t>((now.kernel - before.kernel) + (now.user - before.user));
  const std::int64_t busy = total - idle;
  // A counter that went backwards, or an interval with no elapsed time, gives 0 rather than a
  // negative share or a division by zero. Example: kernel +60, user +40 and idle +25 give total
  // 100, busy 75 and load 0.75.
  if (busy <= 0 || total == 0) return 0.0f;
  return juce::jlimit(0.0f, 1.0f, static_cast<float>(busy) / static_cast<float>(total));
}

}  // namespace

CPUResource::CPUResource() {
  SharedSample& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  YProcessorTimes first;
  if (YPlatformServices::processorTimes().readProcessorTimes(first)) {
    s.previous = first;
    s.present = true;
  }
}

void CPUResource::sample() {
  float load = 0.0f;
  {
    SharedSample& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    YProcessorTimes now;
    if (YPlatformServices::processorTimes().readProcessorTimes(now)) {
      // If the constructor's reading failed, the first good reading here only seeds previous and
      // reports 0.
      if (s.present) load = loadBetween(s.previous, now);
      s.previous = now;
      s.present = true;
    }
  }
  // The history is per instance, so it is shifted after the shared lock is released.
  oldest = middle;
  middle = newest;
  newest = load;
}
