/*
 * Tests the kernel-side checks for blocking at dispatch level, spin-lock recursion and lock-class
 * order. Holding a spin lock or a dispatch_level_scope raises the level. Waits with a timeout,
 * mutex acquisitions, registry calls and sleeps made at that level are flagged, while zero-timeout
 * event polls are not. Under the KernelTest fixture, violations are recorded and read back through
 * violations_.take(), which also clears them so each check sees only the steps since the last
 * take. Without the fixture, the default handler ends the program.
 */
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "platform/core/clock.h"

#include "platform/kernel/checks.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/kernel/spin_lock.h"
#include "platform/registry/nt_registry.h"
#include "tests/support/kernel_fixture.h"

namespace {

using platform::kernel::lock_class;
using platform::kernel::violation_kind;

// The fixture supplies violations_, which collects each violation instead of stopping the program.
class KernelChecks : public yelt::test::KernelTest {};

TEST_F(KernelChecks, BlockingUnderASpinLockIsCaughtButPollingIsNot) {
  platform::kernel::spin_lock engine(lock_class::engine_spin_lock);
  platform::kernel::kernel_mutex device(lock_class::unranked);
  platform::kernel::kernel_event event(platform::kernel::event_type::notification, false);
  platform::kernel::kernel_event set_event(platform::kernel::event_type::notification, true);
  // The level is raised only while a spin lock is held.
  EXPECT_FALSE(platform::kernel::at_dispatch_level());
  {
    platform::kernel::spin_lock_guard held(engine);
    EXPECT_TRUE(platform::kernel::at_dispatch_level());
    // A zero timeout is a poll and is not flagged.
    EXPECT_EQ(event.wait(0), platform::wait_timeout);
    EXPECT_TRUE(violations_.take().empty());
    // Already set, so it returns; the check looks at the call, not the outcome.
    set_event.wait(platform::kernel::milliseconds(1));
    // Unlike the zero-timeout event wait, a mutex acquire is flagged even with 0, which gives the
    // second entry.
    device.acquire(0);
    EXPECT_EQ(violations_.take(),
              (std::vector<violation_kind>{violation_kind::blocking_at_dispatch_level,
                                           violation_kind::blocking_at_dispatch_level}));
    device.release();
  }
  EXPECT_FALSE(platform::kernel::at_dispatch_level());
  engine.acquire();
  // The second acquire of the same spin lock is recorded as recursion instead of hanging.
  engine.acquire();  // would hang on the real system
  engine.release();
  EXPECT_EQ(violations_.take(), std::vector<violation_kind>{violation_kind::lock_recursion});
}

TEST_F(KernelChecks, RegistryCallsAndSleepsAtDispatchLevelAreCaught) {
  namespace reg = platform::registry;
  // Each call runs once at the normal level, where nothing is flagged, and once inside a
  // dispatch_level_scope, where it must be flagged exactly once. The calls may fail, since only
  // the act of calling is checked.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"opening a key",
       [] {
         reg::key_handle key = 0;
         reg::nt_open_key(key, reg::key_read, u"\\Registry\\Machine\\Software\\Missing");
       }},
      {"setting a value", [] { reg::nt_set_value_key(0, u"value", reg::reg_dword, "\1\0\0\0", 4); }},
      {"querying a value",
       [] {
         std::uint32_t length = 0;
         reg::nt_query_value_key(0, u"value", reg::key_value_partial_information, nullptr, 0, &length);
       }},
      {"sleeping", [] { platform::the_clock().sleep(0); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    call();
    EXPECT_TRUE(violations_.take().empty());
    {
      platform::kernel::dispatch_level_scope level;
      call();
    }
    EXPECT_EQ(violations_.take(), std::vector<violation_kind>{violation_kind::blocking_at_dispatch_level});
  }
}

TEST(KernelChecksDeathTest, DefaultHandlerStopsTheProgramOnBlockingAtDispatchLevel) {
  // Threadsafe style re-runs the test binary in the child, which matters because other tests leave
  // threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no fixture, the default handler stops the process, and its message must contain this
  // text.
  EXPECT_DEATH(
      {
        platform::kernel::spin_lock lock;
        platform::kernel::kernel_mutex mutex;
        lock.acquire();
        mutex.acquire();
      },
      "would block at dispatch level");
}

TEST_F(KernelChecks, LockOrderOfTheKernelSideIsEnforced) {
  struct order_case {
    const char* what;
    std::vector<lock_class> sequence;
    bool violates;
  };
  const order_case cases[] = {
      {"class device lock, then device mutex", {lock_class::class_device_lock, lock_class::device_mutex}, false},
      {"device mutex, then class device lock", {lock_class::device_mutex, lock_class::class_device_lock}, true},
      {"mutex, group, engine, client, queue",
       {lock_class::device_mutex, lock_class::device_group_lock, lock_class::engine_spin_lock, lock_class::client_lock,
        lock_class::queue_lock},
       false},
      {"engine lock, then device-group lock", {lock_class::engine_spin_lock, lock_class::device_group_lock}, true},
      {"notification list, then queue", {lock_class::notification_list_lock, lock_class::queue_lock}, false},
      {"queue, then notification list", {lock_class::queue_lock, lock_class::notification_list_lock}, true},
      {"block lock inside a ring lock", {lock_class::ring_lock, lock_class::block_lock}, true},
      {"broadcast under the assembler lock", {lock_class::midi_assembler_lock, lock_class::notification_list_lock}, true},
      {"unranked locks anywhere", {lock_class::queue_lock, lock_class::unranked, lock_class::unranked}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<platform::kernel::kernel_mutex>> mutexes;
    std::vector<std::unique_ptr<platform::kernel::spin_lock>> spins;
    for (lock_class l : c.sequence) {
      // Mutexes stand below dispatch level; the rest are spin locks.
      if (l != lock_class::unranked && l <= lock_class::device_mutex) {
        mutexes.push_back(std::make_unique<platform::kernel::kernel_mutex>(l));
        mutexes.back()->acquire();
      } else {
        spins.push_back(std::make_unique<platform::kernel::spin_lock>(l));
        spins.back()->acquire();
      }
    }
    // Violations are taken before the releases, so only the acquisitions are judged.
    const auto seen = violations_.take();
    // Locks are released in reverse order, spin locks before the mutexes acquired under them.
    for (auto it = spins.rbegin(); it != spins.rend(); ++it) (*it)->release();
    for (auto it = mutexes.rbegin(); it != mutexes.rend(); ++it) (*it)->release();
    EXPECT_EQ(!seen.empty(), c.violates);
    // A wrong order may show as lock_order or, when a mutex follows a spin lock, as blocking at
    // dispatch level; any other kind fails the test.
    for (violation_kind k : seen) EXPECT_TRUE(k == violation_kind::lock_order || k == violation_kind::blocking_at_dispatch_level);
  }
  // Released locks no longer count: the order starts afresh.
  platform::kernel::kernel_mutex device(lock_class::device_mutex);
  platform::kernel::kernel_mutex class_lock(lock_class::class_device_lock);
  class_lock.acquire();
  device.acquire();
  // Re-acquiring a held mutex keeps its place in the order and needs a matching second release.
  device.acquire();  // recursion is no new acquisition
  device.release();
  device.release();
  class_lock.release();
  EXPECT_TRUE(violations_.take().empty());
}

}  // namespace
