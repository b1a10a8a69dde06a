// The wait path allocates nothing: halves taken by event and by polling,
// with their checks, and the client time check.

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "ruasio/stream_sync.h"
#include "tests/ruasio/sync_page_script.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/machine_fixture.h"

namespace ruasio_test {
namespace {

class WaitAllocation : public yelt::test::MachineTest {
 protected:
  // A resync's sleeps step the clock.
  WaitAllocation() { platform::the_clock().set_waiting_step([] { platform::the_clock().advance_ms(1); }); }
  ~WaitAllocation() override { platform::the_clock().set_waiting_step({}); }
  yelt::test::ScopedVirtualClock clock;
  aligned_page page;
};

TEST_F(WaitAllocation, WaitingForFlippedHalvesAllocatesNothing) {
  for (const std::uint32_t mode : {common::sync_mode_event, common::sync_mode_polling}) {
    reset_page(page.block, 2);
    platform::handle event = 0;
    if (mode == common::sync_mode_event) {
      ASSERT_EQ(platform::objects::create_event("", platform::objects::event_reset::automatic, false, event), 0u);
    }
    sync_page_script kernel(page.block, event);
    sync_tolerances limits;
    limits.sync_mode = mode;
    stream_sync sync;
    sync.attach(&page.block, event, limits, 256, 48000);
    ASSERT_EQ(sync.enable(), 0);
    int half = 1;
    std::int64_t last_time = -1;
    long allocations = 0;
    for (std::uint32_t i = 1; i <= 200; ++i) {
      // The kernel's flip comes before the wait: nothing blocks.
      kernel.apply({i * 5, static_cast<std::int32_t>(i % 2)});
      clock.advance_ms(5);
      allocation_counter::start();
      const int code = sync.wait_half(half, last_time);
      sync.client_time_check();
      allocations += allocation_counter::stop();
      ASSERT_EQ(code, 0) << i;
      // Its sleeps step the test's clock, which allocates: counted apart.
      if (i == 100) {
        ASSERT_EQ(sync.resync(), 0);
      }
    }
    EXPECT_EQ(allocations, 0);
    sync.detach();
    if (event != 0) platform::close_handle(event);
  }
}

}  // namespace
}  // namespace ruasio_test
