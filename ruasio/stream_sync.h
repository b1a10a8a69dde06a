#pragma once
// The engine's wait path: arming the shared page, waiting for each half
// the kernel flips, checking the halves and times it reports against the
// tolerance counters and the fault window, restarting the clients when
// their stamps came apart or no half came (a buffer thread that was only
// late takes up the page's half instead), and, when no interface gave a
// page, pacing the host at the buffer rate
// from the clock (timer mode). Written over a page view and the platform
// clock so that tests drive it in virtual time without threads.
//
// Threads: wait_half runs on the driver's buffer-switch thread; attach,
// detach, prime and enable on the host's threads while no wait runs;
// disable on either. The wait path allocates nothing and sends no request.

#include <atomic>
#include <cstdint>

#include "platform/core/handle_table.h"
#include "ruasio/published_wait.h"
#include "ruasio/sync_page_view.h"

// The tuning options that the wait path reads at createBuffers.
struct sync_tolerances {
  std::uint32_t sync_mode = common::sync_mode_event;
  int wait_timeout_retry_max = 4;
  int wrong_toggle_retry_max = 2;
  int wrong_ts_retry_max = 4;
  int wrong_wd_retry_max = 4;
  int resync_retry_max = 4;
  int max_buggy_cases = 4;
};
sync_tolerances read_sync_tolerances();

// A time difference between two stamps: 0 when either is invalid (-1),
// corrected as if the stamps wrapped at 80,000,000 above 71,680,000.
std::int64_t stamp_difference(std::int64_t a, std::int64_t b);

inline constexpr int sync_no_stream = 21;  // no page and no timer: not ready
// Answers of the client time check.
inline constexpr int clients_half_missing = -3;
inline constexpr int clients_outputs_differ = -1;
inline constexpr int clients_inputs_differ = -2;
inline constexpr int clients_directions_differ = -4;

class stream_sync {
 public:
  // Streams over the page: event is the engine's own (the kernel sets it
  // in mode 1; polling pauses on it), disable sets it to end any wait.
  // Frames and rate give the expected half period.
  void attach(common::stream_sync_block* page, platform::handle event, const sync_tolerances& tolerances,
              std::uint32_t frames, std::uint32_t rate_hz);
  // No page: the host is driven by sleeping one half period per half
  // (on the event when there is one).
  void use_timer(std::uint32_t frames, std::uint32_t rate_hz, platform::handle event = 0);
  void detach();

  int prime();
  int enable();
  int disable();
  int wait_half(int& half_index, std::int64_t& last_time);
  int resync();
  int client_time_check() const;

  bool timer_mode() const { return timer_mode_; }
  bool has_page() const { return page_.valid(); }
  // Whole milliseconds of the timer's period (at least 1), as reported.
  std::uint32_t timer_period_ms() const { return timer_period_ms_; }
  std::int64_t expected_period() const { return expected_period_; }
  // Halves taken since enable (any thread may read it).
  std::uint32_t wait_count() const { return wait_count_.load(std::memory_order_acquire); }
  // The page, for tests that follow the kernel's flips (null in timer mode).
  common::stream_sync_block* page() const { return page_.page(); }
  // The page's ready count when enable armed it.
  std::uint32_t flips_at_enable() const { return flips_at_enable_.load(std::memory_order_acquire); }
  platform::handle event() const { return event_; }
  // The wait on the event in progress, if any (any thread may read it).
  const published_wait& waiting() const { return waiting_; }
  int fault_count() const { return fault_count_; }
  int resync_counter() const { return resync_counter_; }
  // Resyncs run since attach (priming's included; any thread may read it).
  std::uint32_t resyncs() const { return resyncs_.load(std::memory_order_acquire); }

 private:
  enum class wake { half, timed_out, failed };
  // One attempt: the event, or the ready count polled for up to 50 ms.
  wake wait_once(std::uint32_t& code);
  bool engine_gone() const;
  // True when the event ended the pause.
  bool pause_ms(std::uint32_t ms);
  // A counter's check: a fault drops it (0 gives 212), a pass refills it.
  int check(bool fault, int& counter, int limit);
  void refill_counters();
  // Takes up the stream where the page is: counters full, a new window.
  void realign(std::int64_t last_time);
  int wait_timer(int& half_index, std::int64_t& last_time);

  sync_page_view page_;
  platform::handle event_ = 0;
  sync_tolerances limits_;
  bool timer_mode_ = false;
  std::uint32_t timer_period_ms_ = 0;
  std::uint32_t frames_ = 0;
  std::uint32_t rate_hz_ = 0;
  std::int64_t timer_start_ = 0;
  std::uint64_t timer_halves_ = 0;
  std::int64_t expected_period_ = 0;  // 100 ns, one period plus 1 %

  int toggle_counter_ = 0;
  int stamp_counter_ = 0;
  int wait_difference_counter_ = 0;
  int resync_counter_ = 0;
  int fault_count_ = 0;
  std::int64_t window_start_ = -1;
  bool quiet_ = false;
  bool restarted_ = false;  // the clients restart: their first half is no fault
  // The half the last wake took and the flips the page had counted then.
  int taken_half_ = -1;
  std::uint32_t taken_flips_ = 0;
  std::atomic<std::uint32_t> wait_count_{0};
  std::atomic<std::uint32_t> flips_at_enable_{0};
  std::atomic<std::uint32_t> resyncs_{0};
  published_wait waiting_;
};
