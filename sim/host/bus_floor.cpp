#include "sim/host/bus_floor.h"

#include <sstream>

#include "platform/core/monotonic_time.h"
#include "platform/core/thread.h"

namespace sim::host {

using platform::monotonic_ns;

void bus_floor::start(int priority) {
  stop();
  kept_.assign(room, {});
  count_.store(0, std::memory_order_relaxed);
  unkept_.store(0, std::memory_order_relaxed);
  running_ = true;
  thread_ = std::thread([this, priority] {
    priority_.store(platform::set_current_thread_real_time(priority), std::memory_order_release);
    run();
  });
}

void bus_floor::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void bus_floor::run() {
  std::int64_t deadline = monotonic_ns() + period_ns;
  while (running_) {
    platform::sleep_until_monotonic_ns(deadline);
    const std::int64_t late = monotonic_ns() - deadline;
    if (late > period_ns) {
      const std::size_t n = count_.load(std::memory_order_relaxed);
      if (n < kept_.size()) {
        kept_[n] = {deadline, late};
        count_.store(n + 1, std::memory_order_release);
      } else {
        unkept_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    deadline += period_ns;
  }
}

std::vector<late_wake> bus_floor::late_wakes(std::int64_t from_ns, std::int64_t to_ns) const {
  const std::size_t n = count_.load(std::memory_order_acquire);
  std::vector<late_wake> found;
  for (std::size_t i = 0; i < n; ++i)
    if (kept_[i].deadline_ns >= from_ns && kept_[i].deadline_ns <= to_ns) found.push_back(kept_[i]);
  return found;
}

std::string floor_text(const bus_floor& floor, std::int64_t from_ns, std::int64_t to_ns) {
  std::ostringstream text;
  text << "floor fifo-" << floor.priority() << " period-us=" << bus_floor::period_ns / 1000
       << " unkept=" << floor.unkept() << "\n";
  for (const late_wake& w : floor.late_wakes(from_ns, to_ns)) text << "late " << w.deadline_ns << " " << w.late_ns << "\n";
  return text.str();
}

bool parse_floor_text(const std::string& text, int& priority, std::vector<late_wake>& wakes) {
  std::istringstream in(text);
  std::string word;
  if (!(in >> word) || word != "floor" || !(in >> word) || word.rfind("fifo-", 0) != 0) return false;
  try {
    priority = std::stoi(word.substr(5));
  } catch (...) {
    return false;
  }
  std::string line;
  std::getline(in, line);
  wakes.clear();
  while (in >> word) {
    late_wake w;
    if (word != "late" || !(in >> w.deadline_ns >> w.late_ns)) return false;
    wakes.push_back(w);
  }
  return true;
}

}  // namespace sim::host
