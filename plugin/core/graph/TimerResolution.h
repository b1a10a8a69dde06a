// The system timer resolution that the first loaded module raises to 2 ms,
// once per process. Linux timers need nothing; tests install a fake.
#pragma once

#include <mutex>

class TimerResolution {
public:
  virtual ~TimerResolution() = default;
  // Raises the resolution the first time it is called on this object.
  void raiseOnce();

protected:
  virtual void beginPeriod(int milliseconds) = 0;

private:
  std::once_flag raised;
};

TimerResolution& timerResolution();
// Installs a replacement (tests); null restores the platform's one.
void setTimerResolution(TimerResolution* replacement);
