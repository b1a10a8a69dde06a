// The buffer-switch thread's registration with the multimedia class
// scheduler, through the system library in the machine's system folder:
// recorded as the driver's own thread made it, real-time where the process
// may, and where the system refuses, the thread keeps its scheduling and
// the host still gets its halves.

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <vector>

#include "platform/avrt/avrt.h"
#include "platform/core/machine_root.h"
#include "platform/core/platform_library.h"
#include "platform/core/thread.h"
#include "tests/ruasio/driver_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scheduling_rights.h"

namespace ruasio_test {
namespace {

namespace avrt = platform::avrt;
using yelt::test::eventually;

// What the buffer thread looked like from inside the host's callback.
struct seen_thread {
  std::atomic<std::uint32_t> id{0};
  avrt::scheduling scheduling;  // written before id
};

class BufferThreadScheduling : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(platform::place_system_libraries(platform::system_folder()), 0);
    avrt::clear_recorded_calls();
    host.on_switch = [this] {
      if (seen.id.load() != 0) return;
      const std::uint32_t id = platform::current_thread_id();
      seen.scheduling = avrt::thread_scheduling(id);
      seen.id.store(id);
    };
  }
  // Streams two halves and stops: false when they did not reach the host.
  bool stream_two_halves() {
    auto driver = make_driver();
    bring_to(driver->driver, 3);
    engine->script({0, 0});
    const bool streamed = eventually([&] { return host.time_info_switches >= 2 && seen.id.load() != 0; });
    return (*driver)->stop() == ASE_OK && streamed;
  }
  // The buffer thread's calls, oldest first.
  std::vector<avrt::call_record> buffer_thread_calls() {
    std::vector<avrt::call_record> calls;
    for (const auto& call : avrt::recorded_calls())
      if (call.thread_id == seen.id.load()) calls.push_back(call);
    return calls;
  }

  seen_thread seen;
};

TEST_F(BufferThreadScheduling, TheBufferThreadJoinsTheAudioTaskAtPriorityTwo) {
  ASSERT_TRUE(stream_two_halves());
  const auto calls = buffer_thread_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].kind, avrt::call_record::call::characteristics);
  EXPECT_EQ(calls[0].task, "Audio");
  if (!yelt::test::may_use_real_time()) {
    // The documented fallback (a nice value where allowed, else refused):
    // never real time, and the halves still came.
    EXPECT_FALSE(seen.scheduling.real_time);
    return;
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, avrt::call_record::call::priority);
  EXPECT_EQ(calls[1].priority, avrt::priority_critical);
  ASSERT_TRUE(calls[0].succeeded) << calls[0].error;
  ASSERT_TRUE(calls[1].succeeded) << calls[1].error;
  // The halves reached the host on a thread scheduled first-in first-out.
  EXPECT_EQ(seen.scheduling.policy, SCHED_FIFO);
  EXPECT_EQ(seen.scheduling, calls[1].after);
}

TEST_F(BufferThreadScheduling, WithoutTheOptionTheThreadDoesNotRegister) {
  set_asio_option("vista_optimization", 0);
  ASSERT_TRUE(stream_two_halves());
  EXPECT_TRUE(buffer_thread_calls().empty());
  EXPECT_FALSE(seen.scheduling.real_time);
}

// In a child that may not raise its threads at all (no CAP_SYS_NICE,
// RLIMIT_RTPRIO and RLIMIT_NICE 0): the registration is refused, the
// thread keeps its scheduling, and the driver streams all the same.
TEST_F(BufferThreadScheduling, WithoutTheRightTheRegistrationIsRefusedAndTheDriverStillStreams) {
  yelt::test::child_process child([&](yelt::test::child_process::link&) {
    if (!yelt::test::limit_scheduling_rights(0)) return 10;
    if (!stream_two_halves()) return 1;
    // A refused registration gives no handle to raise.
    const auto calls = buffer_thread_calls();
    if (calls.size() != 1 || calls[0].task != "Audio") return 2;
    if (calls[0].succeeded || calls[0].error != avrt::error_privilege_not_held) return 3;
    if (seen.scheduling.real_time || seen.scheduling.nice != 0) return 4;
    return 0;
  });
  EXPECT_EQ(child.finish(), 0);
}

}  // namespace
}  // namespace ruasio_test
