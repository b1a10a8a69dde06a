/*
 * Raises the timer resolution to 2 ms once per object through a virtual hook, and picks which
 * object is used: an installed replacement, or else a Linux one that does nothing.
 */
#include "plugin/core/graph/TimerResolution.h"

#include <atomic>

namespace {

// Linux timers already have the resolution the modules want.
class LinuxTimerResolution final : public TimerResolution {
protected:
  void beginPeriod(int) override {}
};

LinuxTimerResolution platformResolution;
// Not owned: whoever installs a replacement must keep it alive for as long as it stays installed.
std::atomic<TimerResolution*> current{nullptr};

}  // namespace

void TimerResolution::raiseOnce() {
  std::call_once(raised, [this] { beginPeriod(2); });
}

TimerResolution& timerResolution() {
  TimerResolution* replacement = current.load();
  return replacement ? *replacement : platformResolution;
}

void setTimerResolution(TimerResolution* replacement) { current.store(replacement); }
