#include "ruasio/stream_sync.h"

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"
#include "ruasio/asio_engine.h"
#include "ruasio/asio_options.h"

namespace {

constexpr std::uint32_t event_wait_ms = 50;
constexpr int poll_tests = 50;
constexpr std::int64_t stamp_wrap = 80'000'000;
constexpr std::int64_t wrap_threshold = 71'680'000;
constexpr std::int64_t fault_window = 5'000'000;  // 0.5 s
constexpr std::int64_t restart_delay = 400'000;   // 40 ms
constexpr std::uint32_t prime_settle_ms = 40;
constexpr std::uint32_t resync_pause_ms = 20;
constexpr std::uint32_t resync_no_half_ms = 200;
constexpr int prime_waits = 8;
// A timer that fell this far behind (a stalled process) starts afresh
// instead of calling the host in a burst.
constexpr std::int64_t timer_catch_up_limit = platform::ticks_per_second;

// Times from the page may be anything: arithmetic on them wraps.
std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

sync_tolerances read_sync_tolerances() {
  sync_tolerances t;
  t.sync_mode = read_asio_option("sync_mode");
  t.wait_timeout_retry_max = static_cast<int>(read_asio_option("wait_timeout_retry_max"));
  t.wrong_toggle_retry_max = static_cast<int>(read_asio_option("wrong_toggle_retry_max"));
  t.wrong_ts_retry_max = static_cast<int>(read_asio_option("wrong_ts_retry_max"));
  t.wrong_wd_retry_max = static_cast<int>(read_asio_option("wrong_wd_retry_max"));
  t.resync_retry_max = static_cast<int>(read_asio_option("resync_retry_max"));
  t.max_buggy_cases = static_cast<int>(read_asio_option("max_buggy_cases"));
  return t;
}

std::int64_t stamp_difference(std::int64_t a, std::int64_t b) {
  if (a == -1 || b == -1) return 0;
  std::int64_t d = wrapping_sub(a, b);
  // The magnitude of the most negative value does not fit: it stays large.
  if (d < 0) d = d == INT64_MIN ? INT64_MAX : -d;
  // Only a difference below the wrap can come from wrapped stamps.
  return d > wrap_threshold && d < stamp_wrap ? stamp_wrap - d : d;
}

void stream_sync::attach(common::stream_sync_block* page, platform::handle event, const sync_tolerances& tolerances,
                         std::uint32_t frames, std::uint32_t rate_hz) {
  detach();
  page_ = sync_page_view(page);
  event_ = event;
  limits_ = tolerances;
  frames_ = frames;
  rate_hz_ = rate_hz;
  expected_period_ = rate_hz == 0 ? 0 : static_cast<std::int64_t>(std::uint64_t{frames} * 10'100'000 / rate_hz);
}

void stream_sync::use_timer(std::uint32_t frames, std::uint32_t rate_hz, platform::handle event) {
  detach();
  event_ = event;
  frames_ = frames;
  rate_hz_ = rate_hz;
  timer_mode_ = rate_hz != 0;
  const std::uint64_t ms = rate_hz == 0 ? 0 : std::uint64_t{frames} * 1000 / rate_hz;
  timer_period_ms_ = static_cast<std::uint32_t>(ms < 1 ? 1 : (ms > UINT32_MAX ? UINT32_MAX : ms));
}

void stream_sync::detach() {
  page_ = sync_page_view();
  event_ = 0;
  timer_mode_ = false;
  timer_period_ms_ = 0;
  expected_period_ = 0;
  quiet_ = false;
  resyncs_.store(0, std::memory_order_release);
}

int stream_sync::enable() {
  // A wake left from an earlier disable is no half.
  if (event_ != 0) platform::objects::reset_event(event_);
  if (timer_mode_) {
    timer_start_ = platform::the_clock().now();
    timer_halves_ = 0;
    return 0;
  }
  refill_counters();
  resync_counter_ = limits_.resync_retry_max;
  taken_half_ = -1;
  fault_count_ = 0;
  window_start_ = -1;
  restarted_ = false;
  wait_count_.store(0, std::memory_order_release);
  if (!page_.valid()) return 1;
  flips_at_enable_.store(page_.flip_counter(), std::memory_order_release);
  page_.set_running(true);
  return 0;
}

int stream_sync::disable() {
  // The waiting thread wakes at once and finds the page disarmed.
  const auto wake = [this] {
    if (event_ != 0) platform::objects::set_event(event_);
  };
  if (timer_mode_) {
    wake();
    return 0;
  }
  if (!page_.valid()) return 1;
  page_.set_running(false);
  wake();
  return 0;
}

int stream_sync::prime() {
  if (timer_mode_) return 0;
  if (!page_.valid()) return 1;
  platform::the_clock().sleep_ms(prime_settle_ms);
  quiet_ = true;
  enable();
  std::int64_t last_time = -1;
  int half = 1;
  int code = 0;
  for (int i = 0; i < prime_waits; ++i) code = wait_half(half, last_time);
  if (client_time_check() != 0) resync();
  half = 1;
  for (int i = 0; i < prime_waits; ++i) code = wait_half(half, last_time);
  page_.set_resync_request(false);
  page_.set_running(false);
  quiet_ = false;
  return code;
}

stream_sync::wake stream_sync::wait_once(std::uint32_t& code) {
  if (limits_.sync_mode == common::sync_mode_event) {
    code = waiting_.wait(event_, event_wait_ms);
    if (code == platform::wait_signalled_0) return wake::half;
    return code == platform::wait_timeout ? wake::timed_out : wake::failed;
  }
  // A time-out leaves the ready count as it was: the kernel adds to it.
  for (int test = 0; test < poll_tests; ++test) {
    // Only disable sets the event while polling: the page is disarmed.
    if (test > 0 && pause_ms(1)) break;
    if (page_.take_ready()) {
      code = 0;
      return wake::half;
    }
  }
  code = platform::wait_timeout;
  return wake::timed_out;
}

bool stream_sync::pause_ms(std::uint32_t ms) {
  // On the engine's event, so that disable ends the pause.
  if (event_ == 0) {
    waiting_.sleep(ms);
    return false;
  }
  return waiting_.wait(event_, ms) == platform::wait_signalled_0;
}

bool stream_sync::engine_gone() const {
  for (std::size_t c = 0; c < common::max_sync_clients; ++c)
    if (page_.client_engine_gone(c)) return true;
  return false;
}

int stream_sync::check(bool fault, int& counter, int limit) {
  if (!fault) {
    counter = limit;
    return 0;
  }
  ++fault_count_;
  return --counter <= 0 ? wait_half_overrun : 0;
}

int stream_sync::wait_timer(int& half_index, std::int64_t& last_time) {
  last_time = 0;
  half_index = 1 - half_index;
  platform::clock& clock = platform::the_clock();
  // Deadlines advance by frames / rate exactly, so the average rate is the
  // buffer rate even where the period is no whole number of milliseconds.
  ++timer_halves_;
  const std::uint64_t period = std::uint64_t{frames_} * platform::ticks_per_second;
  std::int64_t deadline = timer_start_ + static_cast<std::int64_t>(timer_halves_ * (period / rate_hz_) +
                                                                   timer_halves_ * (period % rate_hz_) / rate_hz_);
  const std::int64_t now = clock.now();
  if (now - deadline > timer_catch_up_limit) {
    timer_start_ = now;
    timer_halves_ = 0;
    deadline = now;
  }
  while (deadline > clock.now()) {
    const std::int64_t left = deadline - clock.now();
    if (event_ == 0) {
      waiting_.sleep_until(deadline);
    } else if (waiting_.wait(event_, static_cast<std::uint32_t>((left + platform::ticks_per_ms - 1) /
                                                                platform::ticks_per_ms)) == platform::wait_signalled_0) {
      break;  // disabled
    }
  }
  return 0;
}

int stream_sync::wait_half(int& half_index, std::int64_t& last_time) {
  if (timer_mode_) return wait_timer(half_index, last_time);
  if (!page_.valid()) return sync_no_stream;

  int code = wait_half_overrun;  // the attempts used up
  // Whether the kernel's clients flipped together into the half that came:
  // then a fault is this thread's own lateness, not theirs.
  bool clients_together = false;
  bool stale_wake = false;
  const std::uint32_t flips_before = page_.flip_counter();
  for (int attempt = 0; attempt < limits_.wait_timeout_retry_max; ++attempt) {
    std::uint32_t wait_code = 0;
    const wake woke = wait_once(wait_code);
    page_.clear_report_valid();
    const bool armed = page_.running() != 0;
    if (woke != wake::half) {
      if (!armed) return static_cast<int>(wait_code);
      if (engine_gone()) return wait_half_device_removed;
      ++fault_count_;
      continue;
    }
    wait_count_.fetch_add(1, std::memory_order_acq_rel);
    const int a = page_.current_half();
    const std::int64_t block_time = page_.last_flip_time();
    if (a != 0 && a != 1) {
      // Never handed to the host: a wrong toggle, and the wait goes on
      // unless disable woke it.
      if (!armed) return static_cast<int>(platform::wait_timeout);
      if (!quiet_ && check(true, toggle_counter_, limits_.wrong_toggle_retry_max) != 0) {
        code = wait_half_overrun;
        break;
      }
      continue;
    }
    code = 0;
    if (!armed) return 0;
    // The kernel writes a flip's half before it sets the event and counts
    // the flip: a thread that read the half in between finds the event set
    // for the half it took. The same half again, with no flip counted since
    // this wait began and fewer than two since that half was taken, is that
    // event, not a new half: wait on, once.
    const std::uint32_t flips = page_.flip_counter();
    if (limits_.sync_mode == common::sync_mode_event && a == taken_half_ && flips == flips_before &&
        flips_before - taken_flips_ < 2 && !stale_wake) {
      stale_wake = true;
      --attempt;
      continue;
    }
    const std::int64_t d1 = stamp_difference(page_.latest_time(a), page_.earliest_time(a));
    const std::int64_t d2 = stamp_difference(block_time, last_time);
    clients_together = expected_period_ == 0 || d1 <= expected_period_;
    if (quiet_) {
      refill_counters();
    } else {
      // The first half after a restart is half 1 and its block time is
      // far from the last: neither is a fault.
      if (!restarted_ && check(a != half_index, toggle_counter_, limits_.wrong_toggle_retry_max) != 0)
        code = wait_half_overrun;
      if (expected_period_ != 0) {
        if (check(!clients_together, stamp_counter_, limits_.wrong_ts_retry_max) != 0) code = wait_half_overrun;
        if (!restarted_ && last_time != 0 &&
            check(d2 > 2 * expected_period_, wait_difference_counter_, limits_.wrong_wd_retry_max) != 0)
          code = wait_half_overrun;
      }
      restarted_ = false;
    }
    last_time = block_time;
    half_index = 1 - a;
    taken_half_ = a;
    taken_flips_ = flips;
    break;
  }
  if (quiet_) return code;

  if (code != 0 && code != wait_half_overrun) return code;
  if (wrapping_sub(last_time, window_start_) > fault_window || fault_count_ > limits_.max_buggy_cases) {
    window_start_ = last_time;
    if (fault_count_ > limits_.max_buggy_cases) code = wait_half_overrun;
    fault_count_ = 0;
  }
  if (code == 0) {
    resync_counter_ = limits_.resync_retry_max;
    return 0;
  }
  if (--resync_counter_ > 0) {
    // Halves that came late but together cost the halves missed: the
    // thread takes up the page's half and time, as it did above, and
    // starts its counters afresh. A restart would silence every client
    // for 40 ms and its own first half would count as the next fault.
    if (clients_together) {
      realign(last_time);
      return 0;
    }
    quiet_ = true;
    if (resync() == 0) restarted_ = true;
    quiet_ = false;
    realign(last_time);
    return 0;
  }
  return wait_half_overrun;
}

void stream_sync::refill_counters() {
  toggle_counter_ = limits_.wrong_toggle_retry_max;
  stamp_counter_ = limits_.wrong_ts_retry_max;
  wait_difference_counter_ = limits_.wrong_wd_retry_max;
}

void stream_sync::realign(std::int64_t last_time) {
  refill_counters();
  fault_count_ = 0;
  window_start_ = last_time;
}

int stream_sync::resync() {
  if (!page_.valid() || page_.running() == 0) return wait_half_overrun;
  resyncs_.fetch_add(1, std::memory_order_acq_rel);
  page_.set_resync_request(false);
  const int a = page_.current_half();
  if (a != 0 && a != 1) {
    waiting_.sleep(resync_no_half_ms);
    return wait_half_overrun;
  }
  const std::int64_t latest = page_.latest_time(a);
  if (latest == -1) return wait_half_overrun;
  for (std::size_t c = 0; c < common::max_sync_clients; ++c)
    if (page_.client_in_use(c) != 0) page_.request_restart(c, wrapping_sub(latest, -restart_delay));
  page_.set_running(false);
  waiting_.sleep(resync_pause_ms);
  // A half flipped before the pause is no half of the restarted clients.
  taken_half_ = -1;
  if (limits_.sync_mode == common::sync_mode_event) {
    if (event_ != 0) platform::objects::reset_event(event_);
  } else {
    while (page_.take_ready()) {
    }
  }
  page_.set_resync_request(true);
  page_.set_running(true);
  return 0;
}

int stream_sync::client_time_check() const {
  if (!page_.valid()) return 0;
  bool have_output = false, have_input = false;
  std::int64_t output = 0, input = 0;
  for (std::size_t c = 0; c < common::max_sync_clients; ++c) {
    if (page_.client_in_use(c) == 0) continue;
    const int half = page_.client_half(c);
    if (half != 0 && half != 1) return clients_half_missing;
    if (const std::int64_t t = page_.client_output_time(c, half); t != -1) {
      if (have_output && t != output) return clients_outputs_differ;
      output = t;
      have_output = true;
    }
    if (const std::int64_t t = page_.client_input_time(c, half); t != -1) {
      if (have_input && t != input) return clients_inputs_differ;
      input = t;
      have_input = true;
    }
  }
  if (have_output && have_input && output != input) return clients_directions_differ;
  return 0;
}
