/*
 * Keeps the lateness of a real-time thread's wakes and sums it up after the run. add clamps early
 * wakes to zero and stores samples only within the room that reserve set aside, counting the rest
 * as unrecorded. add_wakes first turns wake times into lateness against a period grid. figures
 * sorts a copy of the samples to read its percentiles and fill the histogram.
 */
#include "tools/asiohost/wake_lateness.h"

#include <time.h>

#include <algorithm>

namespace asiohost {

void wake_lateness::reserve(std::size_t more) {
  // The room is counted from the samples already held, so calls add up; until the first call, add
  // records nothing and only counts.
  reserve_ = samples_.size() + more;
  samples_.reserve(reserve_);
}

void wake_lateness::add(std::int64_t late_ns) {
  if (samples_.size() >= reserve_) {
    ++unrecorded_;
    return;
  }
  samples_.push_back(std::max<std::int64_t>(late_ns, 0));
}

void wake_lateness::add_all(const wake_lateness& other) {
  reserve(other.samples_.size());
  samples_.insert(samples_.end(), other.samples_.begin(), other.samples_.end());
  unrecorded_ += other.unrecorded_;
}

namespace {

// Lateness of each wake against the grid of `period` from `phase`.
std::vector<std::int64_t> against_grid(const std::vector<std::int64_t>& wakes, std::int64_t phase, std::int64_t period) {
  std::vector<std::int64_t> late;
  late.reserve(wakes.size());
  // The period the previous wake served. With period 1000 and phase 0, wakes at 0, 1100 and 3500
  // are 0, 100 and 1500 late, and the last serves period 3, so period 2 went missing.
  std::int64_t served = -1;
  for (const std::int64_t t : wakes) {
    const std::int64_t due = served + 1;
    late.push_back(t - phase - due * period);
    const std::int64_t clock_period = (t - phase) >= 0 ? (t - phase) / period : -1;
    served = std::max(due, clock_period);
  }
  return late;
}

}  // namespace

void wake_lateness::add_wakes(const std::vector<std::int64_t>& wakes_ns, std::int64_t period_ns) {
  if (wakes_ns.empty() || period_ns <= 0) return;
  // The first wake as phase; then the phase moved to the earliest wake.
  const auto first = against_grid(wakes_ns, wakes_ns.front(), period_ns);
  // A negative minimum means the first wake came late; moving the phase by it puts the earliest
  // wake on time. Wakes at 1000, 1900 and 2900 with period 1000 give 0, -100 and -100; from phase
  // 900 they give 100, 0 and 0.
  const std::int64_t earliest = *std::min_element(first.begin(), first.end());
  const auto late = against_grid(wakes_ns, wakes_ns.front() + earliest, period_ns);
  reserve(late.size());
  for (const std::int64_t l : late) add(l);
}

lateness_figures wake_lateness::figures() const {
  lateness_figures f;
  f.wakes = samples_.size();
  f.unrecorded = unrecorded_;
  f.limit_ns = limit_ns_;
  f.histogram.assign(buckets + 1, 0);
  if (samples_.empty()) return f;
  std::vector<std::int64_t> sorted = samples_;
  std::sort(sorted.begin(), sorted.end());
  f.median_ns = sorted[(sorted.size() - 1) / 2];
  f.p99_ns = sorted[(sorted.size() - 1) * 99 / 100];
  f.max_ns = sorted.back();
  for (const std::int64_t late : sorted) {
    ++f.histogram[std::min(static_cast<std::size_t>(late / bucket_ns), buckets)];
    if (late > limit_ns_) ++f.later_than_limit;
  }
  return f;
}

void print_lateness(const char* label, const lateness_figures& f, std::ostream& out) {
  constexpr std::int64_t us = 1000;
  out << label << ": median " << f.median_ns / us << " us, 99th percentile " << f.p99_ns / us << " us, max "
      << f.max_ns / us << " us; later than " << f.limit_ns / us << " us: " << f.later_than_limit << " of "
      << f.wakes << " wakes";
  if (f.unrecorded > 0) out << " (" << f.unrecorded << " more wakes not recorded)";
  out << '\n' << label << " histogram (100 us buckets):";
  for (std::size_t b = 0; b < f.histogram.size(); ++b) {
    if (f.histogram[b] == 0) continue;
    const std::int64_t low = static_cast<std::int64_t>(b) * wake_lateness::bucket_ns / us;
    if (b == wake_lateness::buckets) {
      out << ' ' << low << "+:" << f.histogram[b];
    } else {
      out << ' ' << low << '-' << low + wake_lateness::bucket_ns / us << ':' << f.histogram[b];
    }
  }
  out << '\n';
}

}  // namespace asiohost
