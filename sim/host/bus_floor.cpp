/*
 * Measures how late real-time threads wake: start runs one thread per lane, each waking on one
 * shared grid of period_ns and logging the deadlines it missed by more than a period. late_wakes
 * keeps only the deadlines every running lane missed, and floor_text writes them in the form
 * parse_floor_text reads back. Each lane's log is written only by its own thread and published
 * through its count, so it can be read while the lanes run.
 */
#include "sim/host/bus_floor.h"

#include <algorithm>
#include <sstream>

#include "platform/core/monotonic_time.h"
#include "platform/core/thread.h"

namespace sim::host {

using platform::monotonic_ns;

void bus_floor::start(int priority, const std::vector<int>& processors) {
  stop();
  // Processors past the number of lanes are ignored; with none given, a single lane runs unpinned.
  processors_.assign(processors.begin(), processors.begin() + std::min<std::size_t>(processors.size(), lanes_.size()));
  lane_count_ = processors_.empty() ? 1 : processors_.size();
  // One grid for every lane, so their late deadlines can be matched.
  const std::int64_t first_deadline = monotonic_ns() + period_ns;
  running_ = true;
  for (std::size_t i = 0; i < lane_count_; ++i) {
    lane& l = lanes_[i];
    l.kept.assign(room, {});
    l.count.store(0, std::memory_order_relaxed);
    l.unkept.store(0, std::memory_order_relaxed);
    const int processor = processors_.empty() ? -1 : processors_[i];
    // Only the first lane publishes the priority it was granted.
    l.thread = std::thread([this, &l, priority, processor, first_deadline, first = i == 0] {
      const int got = platform::set_current_thread_real_time(priority);
      if (first) priority_.store(got, std::memory_order_release);
      if (processor >= 0) platform::keep_current_thread_on_processor(processor);
      run(l, first_deadline);
    });
  }
}

void bus_floor::stop() {
  running_ = false;
  for (lane& l : lanes_)
    if (l.thread.joinable()) l.thread.join();
}

void bus_floor::run(lane& l, std::int64_t first_deadline) {
  std::int64_t deadline = first_deadline;
  while (running_) {
    platform::sleep_until_monotonic_ns(deadline);
    const std::int64_t late = monotonic_ns() - deadline;
    if (late > period_ns) {
      const std::size_t n = l.count.load(std::memory_order_relaxed);
      // Once kept is full, late wakes are only counted in unkept.
      if (n < l.kept.size()) {
        l.kept[n] = {deadline, late};
        // The release store publishes the entry written before it to wakes, which loads count with
        // acquire.
        l.count.store(n + 1, std::memory_order_release);
      } else {
        l.unkept.fetch_add(1, std::memory_order_relaxed);
      }
    }
    // The deadline moves one period whatever the lateness, so the lanes stay on the same grid.
    deadline += period_ns;
  }
}

std::vector<late_wake> bus_floor::lane::wakes(std::int64_t from_ns, std::int64_t to_ns) const {
  const std::size_t n = count.load(std::memory_order_acquire);
  std::vector<late_wake> found;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i].deadline_ns >= from_ns && kept[i].deadline_ns <= to_ns) found.push_back(kept[i]);
  return found;
}

std::vector<late_wake> late_in_both(const std::vector<late_wake>& a, const std::vector<late_wake>& b) {
  std::vector<late_wake> both;
  std::size_t j = 0;
  for (const late_wake& w : a) {
    while (j < b.size() && b[j].deadline_ns < w.deadline_ns) ++j;
    // Both lists ascend by deadline, so one pass merges them; a shared deadline keeps the smaller
    // lateness, so 3 ms and 1 ms late give 1 ms.
    if (j < b.size() && b[j].deadline_ns == w.deadline_ns) both.push_back({w.deadline_ns, std::min(w.late_ns, b[j].late_ns)});
  }
  return both;
}

std::vector<late_wake> bus_floor::late_wakes(std::int64_t from_ns, std::int64_t to_ns) const {
  std::vector<late_wake> found = lanes_[0].wakes(from_ns, to_ns);
  for (std::size_t i = 1; i < lane_count_; ++i) found = late_in_both(found, lanes_[i].wakes(from_ns, to_ns));
  return found;
}

std::uint64_t bus_floor::unkept() const {
  std::uint64_t n = 0;
  for (const lane& l : lanes_) n += l.unkept.load(std::memory_order_relaxed);
  return n;
}

std::string floor_text(const bus_floor& floor, std::int64_t from_ns, std::int64_t to_ns) {
  std::ostringstream text;
  text << "floor fifo-" << floor.priority() << " period-us=" << bus_floor::period_ns / 1000
       << " unkept=" << floor.unkept() << " processors=";
  for (std::size_t i = 0; i < floor.processors().size(); ++i) text << (i ? "," : "") << floor.processors()[i];
  if (floor.processors().empty()) text << "any";
  text << "\n";
  for (const late_wake& w : floor.late_wakes(from_ns, to_ns)) text << "late " << w.deadline_ns << " " << w.late_ns << "\n";
  return text.str();
}

bool parse_floor_text(const std::string& text, int& priority, std::vector<late_wake>& wakes) {
  std::istringstream in(text);
  std::string word;
  // Only "floor fifo-N" is checked on the first line; getline skips the rest of it, so period,
  // unkept and processors are not read back.
  if (!(in >> word) || word != "floor" || !(in >> word) || word.rfind("fifo-", 0) != 0) return false;
  try {
    priority = std::stoi(word.substr(5));
  } catch (...) {
    return false;
  }
  std::string line;
  std::getline(in, line);
  wakes.clear();
  // Every later word must open a "late deadline lateness" triple, or the parse fails.
  while (in >> word) {
    late_wake w;
    if (word != "late" || !(in >> w.deadline_ns >> w.late_ns)) return false;
    wakes.push_back(w);
  }
  return true;
}

}  // namespace sim::host
