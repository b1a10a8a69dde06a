#pragma once
// A synchronisation page driven by a script of flips in virtual time, as
// the kernel's synchronisation update writes it: the half, the two stamps
// of that half, the block time, the new-half flag, then the event (event
// mode) and the ready count. The test thread's waits step the clock by
// 1 ms and apply every flip that has come due. One thread.

#include <cstdint>
#include <vector>

#include "common/direct_stream_records.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"

namespace ruasio_test {

struct alignas(64) aligned_page {
  common::stream_sync_block block;
};

// A fresh page as request 10 leaves it, with `clients` entries in use.
inline void reset_page(common::stream_sync_block& page, int clients = 1) {
  page = {};
  page.current_half = -1;
  for (auto& t : page.latest_time) t = -1;
  for (auto& t : page.earliest_time) t = -1;
  page.last_flip_time = -1;
  page.position_spread = -1;
  for (int c = 0; c < clients; ++c) {
    common::sync_client_status& s = page.clients[c];
    s.in_use = 1;
    s.reported_half = -1;
    s.restart_time = -1;
    for (auto& t : s.output_time) t = -1;
    for (auto& t : s.input_time) t = -1;
    s.output_position = s.input_position = -1;
  }
}

struct scripted_flip {
  std::uint32_t at_ms;  // after the script's start
  std::int32_t half;
  std::int64_t latest = 0, earliest = 0;  // 0: the block time
  std::int64_t block_time = 0;            // after the base; 0: at_ms
  bool announced = true;                  // false: written only, announce() sets the event
};

// Block times count from here, as the kernel's frame-based times run from
// far above 0.
inline constexpr std::int64_t script_time_base = 5 * platform::ticks_per_second;

class sync_page_script {
 public:
  sync_page_script(common::stream_sync_block& page, platform::handle event) : page_(page), event_(event) {}

  void schedule(std::vector<scripted_flip> flips) {
    flips_ = std::move(flips);
    next_ = 0;
    start_ = platform::the_clock().now();
  }
  // Applies the flips due by now.
  void run() {
    const std::int64_t now = platform::the_clock().now();
    while (next_ < flips_.size() && start_ + flips_[next_].at_ms * platform::ticks_per_ms <= now) {
      const scripted_flip& f = flips_[next_++];
      if (f.announced)
        apply(f);
      else
        write(f);
    }
  }
  void apply(const scripted_flip& f) {
    write(f);
    announce();
  }
  // A flip's page fields, then its event and count: apart, a reader can
  // come between them, as a thread on another core can.
  void write(const scripted_flip& f) {
    const std::int64_t block_time =
        script_time_base + (f.block_time != 0 ? f.block_time : std::int64_t{f.at_ms} * platform::ticks_per_ms);
    __atomic_store_n(&page_.current_half, f.half, __ATOMIC_RELEASE);
    if (f.half == 0 || f.half == 1) {
      page_.latest_time[f.half] = f.latest != 0 ? f.latest : block_time;
      page_.earliest_time[f.half] = f.earliest != 0 ? f.earliest : block_time;
    }
    page_.report_valid = 1;
    __atomic_store_n(&page_.last_flip_time, block_time, __ATOMIC_RELEASE);
  }
  void announce() {
    if (event_ != 0) platform::objects::set_event(event_);
    __atomic_fetch_add(&page_.flip_counter, 1u, __ATOMIC_ACQ_REL);
  }
  std::int64_t start() const { return start_; }
  std::int64_t elapsed_ms() const { return (platform::the_clock().now() - start_) / platform::ticks_per_ms; }

 private:
  common::stream_sync_block& page_;
  platform::handle event_;
  std::vector<scripted_flip> flips_;
  std::size_t next_ = 0;
  std::int64_t start_ = 0;
};

}  // namespace ruasio_test
