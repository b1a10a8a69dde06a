// The wait path over a page the kernel may have filled with anything and
// keeps changing while the engine waits, on a virtual clock: the half
// handed on is always 0 or 1, the answers are the wait path's own, the
// ready count is never taken below 0, and the client time check and the
// resync stay inside the page.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/ruasio/fuzz_machine.h"
#include "fuzz/support/fuzz_reached.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_engine.h"
#include "ruasio/stream_sync.h"

namespace {

struct alignas(64) aligned_page {
  common::stream_sync_block block;
};

using fuzz_support::fuzz_input;

// Page writes the kernel makes while the engine waits, one per clock step.
struct page_writer {
  aligned_page* page;
  fuzz_input script;
  platform::handle event;
  std::uint64_t increments = 0;
  void step() {
    if (script.left() < 6) return;
    const std::uint32_t offset = (script.byte() | (std::uint32_t{script.byte()} << 8)) % sizeof(common::stream_sync_block);
    const std::uint32_t value = script.u32();
    auto* bytes = reinterpret_cast<std::uint8_t*>(&page->block);
    const std::size_t counter = offsetof(common::stream_sync_block, flip_counter);
    if ((offset & ~3u) == counter) {
      // The kernel only ever adds to the ready count.
      __atomic_fetch_add(&page->block.flip_counter, 1u, __ATOMIC_ACQ_REL);
      ++increments;
      if (event != 0) platform::objects::set_event(event);
      return;
    }
    const std::size_t aligned = offset & ~3u;
    std::memcpy(bytes + aligned, &value, 4);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool virtual_time = (platform::the_clock().use_virtual(), true);
  (void)virtual_time;
  ruasio_fuzz::ensure_machine();

  fuzz_input in{data, size};
  const std::uint8_t flags = in.byte();
  sync_tolerances limits;
  limits.sync_mode = (flags & 1) ? common::sync_mode_polling : common::sync_mode_event;
  limits.wait_timeout_retry_max = in.byte() % 5;
  limits.wrong_toggle_retry_max = in.byte() % 17;
  limits.wrong_ts_retry_max = in.byte() % 17;
  limits.wrong_wd_retry_max = in.byte() % 17;
  limits.resync_retry_max = in.byte() % 17;
  limits.max_buggy_cases = in.byte() % 33;
  const std::uint32_t frames = in.u32() % 4096;
  const std::uint32_t rate = in.u32() % 400000;

  static aligned_page page;
  std::memset(&page, 0, sizeof page);
  const std::size_t take = in.left() < sizeof page.block ? in.left() : sizeof page.block;
  std::memcpy(&page.block, in.data + in.at, take);
  in.at += take;

  // The kernel sets the event with a flip; here a write may set it.
  platform::handle event = 0;
  if (limits.sync_mode == common::sync_mode_event &&
      platform::objects::create_event("", platform::objects::event_reset::automatic, false, event) != 0)
    fuzz_support::require_set_up(false, "no event");
  page_writer writer{&page, in, event};
  platform::the_clock().set_waiting_step([&writer] {
    platform::the_clock().advance_ms(1);
    writer.step();
  });

  stream_sync sync;
  fuzz_support::reached();
  sync.attach(&page.block, event, limits, frames, rate);
  const std::uint32_t counter_before = page.block.flip_counter;
  if (flags & 2) {
    sync.prime();
  } else {
    sync.enable();
  }
  int half = (flags & 4) ? 0 : 1;
  std::int64_t last_time = (flags & 8) ? -1 : 0;
  const int waits = (flags >> 4) % 8;
  for (int i = 0; i < waits; ++i) {
    const int code = sync.wait_half(half, last_time);
    if (half != 0 && half != 1) std::abort();
    if (code != 0 && code != wait_half_overrun && code != wait_half_device_removed &&
        code != static_cast<int>(platform::wait_timeout) && code != static_cast<int>(platform::wait_failed))
      std::abort();
  }
  sync.client_time_check();
  sync.resync();
  sync.disable();
  if (std::uint64_t{page.block.flip_counter} > std::uint64_t{counter_before} + writer.increments) std::abort();
  platform::the_clock().set_waiting_step({});
  if (event != 0) platform::close_handle(event);
  return 0;
}
