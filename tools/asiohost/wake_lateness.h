#pragma once
// How late a real-time thread woke against the deadlines it was meant to
// meet: the samples are kept in storage reserved before the run, so adding
// one never allocates (a sample past the reserve is only counted), and the
// figures (median, 99th percentile, maximum, a histogram in 100 us buckets,
// the wakes later than a limit) are worked out after the run.
//
// One thread adds while the run lasts; the figures are read once it has
// ended (the owner orders the two, e.g. by joining the adding thread).

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/core/monotonic_time.h"

namespace asiohost {

// The clock wakes are measured on.
using platform::monotonic_ns;

struct lateness_figures {
  std::uint64_t wakes = 0;
  std::uint64_t unrecorded = 0;  // past the reserve, in no figure below
  std::int64_t median_ns = 0, p99_ns = 0, max_ns = 0;
  std::uint64_t later_than_limit = 0;
  std::int64_t limit_ns = 0;
  std::vector<std::uint64_t> histogram;  // wakes per 100 us bucket, the last one open-ended
};

class wake_lateness {
 public:
  static constexpr std::int64_t bucket_ns = 100000;
  static constexpr std::size_t buckets = 100;  // 0 to 10 ms, then one for the rest

  // Wakes later than `limit_ns` are counted apart.
  explicit wake_lateness(std::int64_t limit_ns) : limit_ns_(limit_ns) {}
  void set_limit(std::int64_t limit_ns) { limit_ns_ = limit_ns; }
  // Room for `more` samples; only while no thread adds.
  void reserve(std::size_t more);

  // One wake `late_ns` after its deadline (negative: early, counted as 0).
  void add(std::int64_t late_ns);
  // Adds the wakes of a thread that serves one period each, at times
  // `wakes_ns` (ascending), against the grid of periods whose phase is the
  // earliest the wakes allow. Each wake is late against the period after
  // the one its previous wake served; a wake that comes a period or more
  // late serves the period the clock is in (those before it went missing).
  // Reserves its room itself: only while no thread adds.
  void add_wakes(const std::vector<std::int64_t>& wakes_ns, std::int64_t period_ns);

  // Adds another record's wakes; only while no thread adds to either.
  void add_all(const wake_lateness& other);

  lateness_figures figures() const;

 private:
  std::vector<std::int64_t> samples_;
  std::size_t reserve_ = 0;
  std::uint64_t unrecorded_ = 0;
  std::int64_t limit_ns_;
};

// "median 120 us, 99th percentile 410 us, max 2310 us; later than 1000 us: 3 of 20000"
// and the histogram's non-empty buckets on the next line.
void print_lateness(const char* label, const lateness_figures& f, std::ostream& out);

}  // namespace asiohost
