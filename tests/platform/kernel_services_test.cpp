/*
 * Exercises kernel-side services of the simulated platform through a shared fixture. It covers
 * pool allocation with fault injection, mapped memory and the per-process views of it, and looking
 * up a user event by handle in a client process. It also covers the request completion and
 * cancellation model, a timed request wait on the fixture's virtual clock, and a system version
 * chosen by the test. Results are checked through status codes, the global pool counter and the
 * fixture's violation record. The system-version test saves the global version first and restores
 * it at the end.
 */
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/process.h"
#include "platform/core/thread.h"
#include "platform/kernel/mapped_memory.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/request.h"
#include "platform/kernel/system_version.h"
#include "platform/kernel/user_event.h"
#include "platform/objects/objects.h"
#include "platform/objects/shared_object.h"
#include "tests/support/kernel_fixture.h"

namespace {

namespace k = platform::kernel;
namespace obj = platform::objects;
using platform::status_success;

// Empty subclass that names the test group; the clock_ and violations_ members used below are
// inherited from yelt::test::KernelTest.
class KernelServices : public yelt::test::KernelTest {};

// Returns true only when msync accepts the whole range, so a range that is partly unmapped counts
// as not mapped.
bool mapped(uint32_t address, size_t size) {
  // msync fails with ENOMEM for a range that is not mapped.
  return msync(k::user_pointer(address), size, MS_ASYNC) == 0;
}

// pool_fail_nth_allocation(3) arms a failure counted from the next allocation. Of the five
// pool_new calls, indices 0 and 1 succeed, index 2 (the third) returns null, and indices 3 and 4
// succeed again, so the injection fails one allocation and then stops.
TEST_F(KernelServices, PoolFaultInjectionFailsExactlyTheChosenAllocation) {
  struct record {
    explicit record(int v) : value(v) {}
    int value;
  };
  // Baseline of live pool blocks, so the count checks measure only this test's allocations.
  const int64_t outstanding = k::pool_outstanding();
  k::pool_fail_nth_allocation(3);
  std::vector<record*> made;
  // Each record is built with its loop index, which is what made[4]->value reads back.
  for (int i = 0; i < 5; ++i) made.push_back(k::pool_new<record>(0x59454C54, i));
  EXPECT_NE(made[0], nullptr);
  EXPECT_NE(made[1], nullptr);
  EXPECT_EQ(made[2], nullptr);
  EXPECT_NE(made[3], nullptr);
  EXPECT_NE(made[4], nullptr);
  EXPECT_EQ(made[4]->value, 4);
  // Four of five allocations succeeded, so the live count must rise by exactly 4; the failed one
  // is not counted.
  EXPECT_EQ(k::pool_outstanding(), outstanding + 4);
  // Deletes all five pointers, including the null one, so this relies on pool_delete accepting
  // null; the count then returns to the baseline.
  for (record* r : made) k::pool_delete(r);
  EXPECT_EQ(k::pool_outstanding(), outstanding);
  // Mapped memory counts as an allocation too.
  k::pool_fail_nth_allocation(1);
  // With n = 1 the very next allocation fails, and mapped_memory::allocate uses the same counter:
  // the first call returns null and the second succeeds.
  EXPECT_EQ(k::mapped_memory::allocate(4096), nullptr);
  EXPECT_NE(k::mapped_memory::allocate(4096), nullptr);
  // Turning injection off again.
  k::pool_fail_nth_allocation(1);
  // Passing 0 must disarm the failure armed just before; otherwise the pool_allocate below would
  // be the failing first allocation.
  k::pool_fail_nth_allocation(0);
  void* block = k::pool_allocate(8, 0);
  EXPECT_NE(block, nullptr);
  k::pool_free(block);
}

TEST_F(KernelServices, MappedMemoryLiesBelowFourGigabytesAndBelongsToItsProcess) {
  // The size is less than one 4096-byte page, and the mapped() probes below use the same length.
  auto memory = k::mapped_memory::allocate(2392);
  ASSERT_NE(memory, nullptr);
  platform::simulated_process host("asio host");
  platform::simulated_process other("other");
  // map_into answers a 32-bit user address, with 0 meaning failure. The whole view must end at or
  // below 4 GiB, and the sum is taken in 64 bits so that it cannot wrap.
  const uint32_t address = memory->map_into(host);
  ASSERT_NE(address, 0u);
  EXPECT_LE(uint64_t{address} + 2392, uint64_t{1} << 32);
  // A write through the kernel address is read back through the user pointer, and the reverse
  // follows, so both addresses name the same bytes.
  static_cast<uint32_t*>(memory->kernel_address())[1] = 0xFFFFFFFF;
  EXPECT_EQ(static_cast<uint32_t*>(k::user_pointer(address))[1], 0xFFFFFFFFu);
  static_cast<uint32_t*>(k::user_pointer(address))[0] = 1;
  EXPECT_EQ(static_cast<uint32_t*>(memory->kernel_address())[0], 1u);

  // Only the owning process unmaps its view.
  {
    platform::process_scope scope(other);
    // From inside the other process's scope, unmapping the host's view is refused.
    EXPECT_EQ(k::unmap_view(host, address), platform::status_access_denied);
  }
  // With no process scope the caller is not the host either, so the unmap is refused and the view
  // stays mapped.
  EXPECT_EQ(k::unmap_view(host, address), platform::status_access_denied);
  EXPECT_TRUE(mapped(address, 2392));
  {
    platform::process_scope scope(host);
    // Only inside the host's scope does the unmap succeed. A second unmap of the same address
    // gives invalid parameter, not access denied, because the view is gone.
    EXPECT_EQ(k::unmap_view(host, address), status_success);
    EXPECT_EQ(k::unmap_view(host, address), platform::status_invalid_parameter);
  }
  EXPECT_FALSE(mapped(address, 2392));

  // A view outlives the kernel's memory and goes when its process ends.
  const uint32_t second = memory->map_into(host);
  ASSERT_NE(second, 0u);
  // Dropping the kernel object leaves the user view mapped, and the 1 written earlier into word 0
  // is still readable through it.
  memory.reset();
  EXPECT_TRUE(mapped(second, 2392));
  EXPECT_EQ(static_cast<uint32_t*>(k::user_pointer(second))[0], 1u);
  // Ending the process removes its views from the kernel's bookkeeping and from the address space.
  host.end();
  EXPECT_FALSE(k::has_view(host, second));
  EXPECT_FALSE(mapped(second, 2392));
  auto late = k::mapped_memory::allocate(16);
  ASSERT_NE(late, nullptr);
  // A process that has ended takes no new views, so map_into reports 0.
  EXPECT_EQ(late->map_into(host), 0u);
}

TEST_F(KernelServices, UserEventHandleIsReferencedOnlyAsAnEventOfTheCallingProcess) {
  platform::simulated_process client("client");
  platform::handle event = 0;
  platform::handle mutex = 0;
  {
    // The handles are created inside the client's scope, so they are found when looked up under
    // the client and not under the real process.
    platform::process_scope scope(client);
    ASSERT_EQ(obj::create_event("", obj::event_reset::automatic, false, event), status_success);
    ASSERT_EQ(obj::create_mutex("", false, mutex), status_success);
  }
  std::shared_ptr<k::user_event> reference;
  // Each lookup fails for a different reason: a mutex handle has the wrong type, a handle 64 past
  // the event is unknown, and the event's handle looked up in another process is unknown there.
  // None of these failures fills reference.
  EXPECT_EQ(k::reference_user_event(client, mutex, reference), platform::status_object_type_mismatch);
  EXPECT_EQ(k::reference_user_event(client, event + 64, reference), platform::status_invalid_handle);
  EXPECT_EQ(k::reference_user_event(platform::simulated_process::real(), event, reference),
            platform::status_invalid_handle);
  EXPECT_EQ(reference, nullptr);
  ASSERT_EQ(k::reference_user_event(client, event, reference), status_success);

  // The client waits in its own thread; the kernel side sets the event.
  std::atomic<uint32_t> woke{0xFFFF};
  platform::thread waiter;
  {
    platform::process_scope scope(client);
    ASSERT_TRUE(waiter.start("client wait", [&] { woke = obj::wait_one(event, platform::infinite_ms); }));
  }
  while (reference->object().waiters() < 1) std::this_thread::yield();
  reference->set();
  ASSERT_TRUE(waiter.wait_for_end(platform::infinite_ms));
  EXPECT_EQ(woke, platform::wait_signalled_0);
  // The reference keeps the event alive after the client has ended.
  client.end();
  reference->set();
  EXPECT_EQ(reference->object().set_event(), status_success);
}

TEST_F(KernelServices, RequestCompletesThroughItsRoutinesInReverseOrder) {
  k::request r;
  std::vector<std::string> order;
  // Routines run as a stack: the last one pushed runs first, so "inner" comes before "outer". The
  // outer routine sees the information value 14 given to complete, and it returns the request's
  // status.
  r.push_completion([&](k::request& q) {
    order.push_back("outer:" + std::to_string(q.information()));
    return q.status();
  });
  r.push_completion([&](k::request&) {
    order.push_back("inner");
    return status_success;
  });
  // While the request is pending and not yet completed, wait(0) reports a timeout instead of a
  // result.
  r.mark_pending();
  EXPECT_TRUE(r.pending());
  EXPECT_EQ(r.wait(0), platform::status_timeout);
  r.complete(status_success, 14);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer:14"}));
  EXPECT_TRUE(r.completed());
  EXPECT_EQ(r.wait(), status_success);
  // A second complete is recorded as request_completed_twice and leaves the stored status at
  // success.
  r.complete(platform::status_unsuccessful, 0);
  EXPECT_EQ(violations_.take(), std::vector<k::violation_kind>{k::violation_kind::request_completed_twice});
  EXPECT_EQ(r.status(), status_success);
}

TEST_F(KernelServices, RequestRoutineMayTakeTheRequestBack) {
  k::request r;
  int passes = 0;
  // Returning status_more_processing_required stops completion, so the request can be completed
  // again. The first routine is used up: on the second complete only the new routine runs. Trace:
  // passes goes 0→1 on the first pass and 1→2 on the second; if the old routine ran again, passes
  // would reach 3.
  r.push_completion([&](k::request&) {
    // Resubmits once, like a transfer that continues.
    return ++passes == 1 ? platform::status_more_processing_required : status_success;
  });
  r.complete(status_success, 0);
  EXPECT_FALSE(r.completed());
  r.push_completion([&](k::request&) {
    ++passes;
    return status_success;
  });
  r.complete(status_success, 8);
  EXPECT_TRUE(r.completed());
  EXPECT_EQ(passes, 2);
  // information comes from the last complete, which passed 8.
  EXPECT_EQ(r.information(), 8u);
}

TEST_F(KernelServices, CancellationRunsTheInstalledRoutineOnce) {
  k::request r;
  // cancel returns true only when it ran an installed routine; with none installed it only sets
  // the cancelled flag.
  EXPECT_FALSE(r.cancel());  // nothing installed: only marked
  EXPECT_TRUE(r.cancelled());

  k::request pending;
  int cancels = 0;
  // Installing the first routine on a fresh request returns false.
  EXPECT_FALSE(pending.set_cancel_routine([&](k::request& q) {
    ++cancels;
    q.complete(platform::status_cancelled, 0);
  }));
  pending.mark_pending();
  // The first cancel runs the routine, which completes the request with status_cancelled. The
  // second cancel finds no routine and returns false, so cancels stays at 1.
  EXPECT_TRUE(pending.cancel());
  EXPECT_FALSE(pending.cancel());
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(pending.wait(0), platform::status_cancelled);

  // Completion takes the routine away: a later cancel does nothing.
  k::request done;
  done.set_cancel_routine([&](k::request&) { ++cancels; });
  // Completing the request clears its cancel routine, so the routine never runs and cancels stays
  // at 1.
  done.complete(status_success, 0);
  EXPECT_FALSE(done.cancel());
  EXPECT_EQ(cancels, 1);
}

TEST_F(KernelServices, RequestWaitTimesOutOnTheVirtualClock) {
  k::request r;
  std::atomic<uint32_t> answer{0xFFFF};
  // The wait is measured in virtual time, so it can end only when the fixture's clock advances.
  std::thread waiter([&] { answer = r.wait(k::milliseconds(1000)); });
  // The waiter may start late; time moves until it has given up.
  while (answer == 0xFFFFu) {
    // Each step adds the whole timeout, so the first step taken after the waiter registers is
    // enough to expire it.
    clock_.advance_ms(1000);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(answer, platform::status_timeout);
}

TEST_F(KernelServices, SystemVersionIsChosenByTheTest) {
  const auto saved = k::query_system_version();
  struct version_case {
    k::system_version version;
    bool vista;
  };
  // Each case sets the version and checks is_vista_or_later against its flag: 5.1 gives false,
  // while 6.0 and 10.0 give true. The build number must also come back unchanged from
  // query_system_version.
  for (const auto& c : {version_case{{5, 1, 2600}, false}, version_case{{6, 0, 6000}, true},
                        version_case{{10, 0, 19045}, true}}) {
    k::set_system_version(c.version);
    EXPECT_EQ(k::is_vista_or_later(), c.vista) << c.version.major << "." << c.version.minor;
    EXPECT_EQ(k::query_system_version().build, c.version.build);
  }
  // Restores the version saved at the start, so later tests see what they would have seen without
  // this one.
  k::set_system_version(saved);
}

}  // namespace
