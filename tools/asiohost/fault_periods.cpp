#include "tools/asiohost/fault_periods.h"

#include <algorithm>
#include <cmath>

namespace asiohost {

void period_grid::start(double period) {
  period_ = period;
  started_ = false;
}

period_grid::placed period_grid::place(std::int64_t now, std::int32_t index) {
  const auto t = static_cast<double>(now);
  if (!started_) {
    started_ = true;
    phase_ = t;
    served_ = 0;
    index_ = index;
    last_ = now;
    return {};
  }
  const double since = (t - phase_) / period_;
  const std::uint64_t clock_period = since <= 0.0 ? 0 : static_cast<std::uint64_t>(std::floor(since));
  const bool burst = static_cast<double>(now - last_) < period_ / 2;
  last_ = now;
  const bool same = index == index_;
  if (same && clock_period <= served_) return {served_, 0, true};
  // The index says whether an odd or an even number of periods passed, the
  // clock how many at most: a switch comes late for its half, never early
  // (a bus that ran late hands several halves at once, none of them lost).
  const std::uint64_t passed = clock_period > served_ ? clock_period - served_ : 0;
  const std::uint64_t least = same ? 2 : 1;
  std::uint64_t step = passed <= least ? least : passed - ((passed - least) % 2);
  const std::uint64_t at = served_ + step;
  served_ = at;
  index_ = index;
  if (!burst) phase_ = std::min(phase_, t - static_cast<double>(at) * period_);
  return {at, step - 1, false};
}

void fault_periods::reserve(std::size_t periods) { marked_.assign(periods, false); }

void fault_periods::mark(std::uint64_t period) {
  if (period < marked_.size()) {
    if (marked_[period]) return;
    marked_[period] = true;
  }
  ++count_;
}

}  // namespace asiohost
