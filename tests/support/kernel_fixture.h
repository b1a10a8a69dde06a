#pragma once
// Kernel-side test helpers (header only; the test links yelt_platform_kernel):
// a recorder of rule violations in place of the aborting default, a
// deterministic set-up where virtual time fires timers and pump() runs
// deferred calls and work items, and the waiting step of single-threaded
// tests.

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/checks.h"
#include "platform/kernel/deferred.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace yelt::test {

class ScopedViolationRecorder {
 public:
  ScopedViolationRecorder() {
    previous_ = platform::kernel::set_violation_handler([this](platform::kernel::violation_kind kind, const std::string&) {
      std::lock_guard lock(mutex_);
      kinds_.push_back(kind);
    });
  }
  ~ScopedViolationRecorder() { platform::kernel::set_violation_handler(previous_); }
  ScopedViolationRecorder(const ScopedViolationRecorder&) = delete;
  ScopedViolationRecorder& operator=(const ScopedViolationRecorder&) = delete;

  std::vector<platform::kernel::violation_kind> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(kinds_, {});
  }

 private:
  platform::kernel::violation_handler previous_;
  std::mutex mutex_;
  std::vector<platform::kernel::violation_kind> kinds_;
};

class ScopedPumpMode {
 public:
  ScopedPumpMode() { platform::kernel::set_deferred_execution(platform::kernel::deferred_execution::pump); }
  ~ScopedPumpMode() {
    platform::kernel::pump();
    platform::kernel::set_deferred_execution(platform::kernel::deferred_execution::threads);
  }
  ScopedPumpMode(const ScopedPumpMode&) = delete;
  ScopedPumpMode& operator=(const ScopedPumpMode&) = delete;
};

// The one step of streaming tests in virtual time: each millisecond the bus
// runs its frame inside the clock's advance (completions queue their work),
// then the pump runs the deferred work.
inline void step_ms(uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) {
    platform::the_clock().advance_ms(1);
    platform::kernel::pump();
  }
}

// Lets a single-threaded test's own waits (sleeps, object waits, the ks
// client's frame wait) make progress in virtual time: each round of such a
// wait steps the clock by 1 ms and pumps the deferred work.
class ScopedWaitingStep {
 public:
  ScopedWaitingStep() {
    platform::the_clock().set_waiting_step([] { step_ms(1); });
  }
  ~ScopedWaitingStep() { platform::the_clock().set_waiting_step({}); }
  ScopedWaitingStep(const ScopedWaitingStep&) = delete;
  ScopedWaitingStep& operator=(const ScopedWaitingStep&) = delete;
};

// A fresh machine, virtual time, pump mode and a violation recorder.
class KernelTest : public MachineTest {
 protected:
  ScopedVirtualClock clock_;
  ScopedPumpMode pump_mode_;
  ScopedViolationRecorder violations_;
};

}  // namespace yelt::test
