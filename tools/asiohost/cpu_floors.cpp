/*
 * Keeps one floor_thread per usable processor in two parallel vectors, cpus_ and floors_, that are
 * filled once on the first start. Later starts restart the same floors, and the readers combine
 * what each floor recorded once it has stopped.
 */
#include "tools/asiohost/cpu_floors.h"

#include <algorithm>

#include "platform/core/thread.h"

namespace asiohost {

void cpu_floors::start(const thread_scheduling& scheduling, std::int64_t period_ns, std::size_t wakes) {
  // Only the first start picks the processors, so later starts keep the same set and cpus_[i]
  // still belongs to floors_[i].
  if (floors_.empty()) {
    for (int cpu : platform::usable_processors()) {
      cpus_.push_back(cpu);
      floors_.push_back(std::make_unique<floor_thread>());
    }
  }
  for (std::size_t i = 0; i < floors_.size(); ++i) floors_[i]->start(scheduling, period_ns, wakes, cpus_[i]);
}

void cpu_floors::stop() {
  for (auto& floor : floors_) floor->stop();
}

std::vector<cpu_floor> cpu_floors::record() const {
  std::vector<cpu_floor> all;
  for (std::size_t i = 0; i < floors_.size(); ++i) {
    const floor_thread& f = *floors_[i];
    // A floor stands only if its scheduling and its pin both held across every start.
    all.push_back({cpus_[i], f.same_scheduling() && f.pinned(), f.figures(), f.late_deadlines()});
  }
  return all;
}

bool cpu_floors::same_scheduling() const {
  return !floors_.empty() && std::all_of(floors_.begin(), floors_.end(), [](const auto& f) { return f->same_scheduling(); });
}

lateness_figures cpu_floors::figures() const {
  wake_lateness all(0);
  for (const auto& f : floors_) all.add_all(f->lateness());
  // The combined record takes the first floor's limit, because every floor was started with the
  // same period.
  if (!floors_.empty()) all.set_limit(floors_.front()->figures().limit_ns);
  return all.figures();
}

std::int64_t cpu_floors::first_start_ns() const {
  std::int64_t first = 0;
  for (const auto& f : floors_)
    if (f->first_start_ns() != 0 && (first == 0 || f->first_start_ns() < first)) first = f->first_start_ns();
  return first;
}

std::int64_t cpu_floors::last_stop_ns() const {
  std::int64_t last = 0;
  for (const auto& f : floors_) last = std::max(last, f->last_stop_ns());
  return last;
}

}  // namespace asiohost
