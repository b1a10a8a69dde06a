#include "tools/asiohost/stream_verdict.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace asiohost {

realtime_faults faults_of(const stream_figures& f) {
  realtime_faults r;
  r.dropouts = f.dropouts;
  r.late_halves = f.late_halves;
  r.missing_halves = f.expected_switches > f.switches ? f.expected_switches - f.switches : 0;
  r.repeated_halves = f.repeated_halves;
  r.position_faults = f.position_faults;
  r.round_trip_changes = f.round_trip_changes;
  r.fault_periods = f.fault_periods;
  return r;
}

std::string realtime_verdict(const realtime_faults& r, std::uint64_t allowed) {
  const std::vector<std::pair<std::uint64_t, const char*>> counts = {
      {r.dropouts, "drop-outs"},
      {r.late_halves, "late halves"},
      {r.missing_halves, "missing halves"},
      {r.repeated_halves, "repeated halves"},
      {r.position_faults, "sample positions out of step"},
      {r.round_trip_changes, "round-trip changes"},
  };
  std::string failed;
  for (const auto& [count, name] : counts) {
    if (count <= allowed) continue;
    if (!failed.empty()) failed += ", ";
    failed += std::to_string(count) + ' ' + name;
  }
  if (failed.empty()) return {};
  return "real time: " + failed + " (allowed: " + std::to_string(allowed) + " of each)";
}

std::uint64_t periods_holding(std::vector<std::int64_t> deadlines, std::int64_t from_ns, std::int64_t period_ns) {
  if (period_ns <= 0) return 0;
  for (std::int64_t& d : deadlines) d = d < from_ns ? -1 : (d - from_ns) / period_ns;
  std::sort(deadlines.begin(), deadlines.end());
  deadlines.erase(std::unique(deadlines.begin(), deadlines.end()), deadlines.end());
  return static_cast<std::uint64_t>(std::count_if(deadlines.begin(), deadlines.end(), [](std::int64_t p) { return p >= 0; }));
}

floor_record floor_of(const stream_figures& f, const bus_floor_reading& bus) {
  floor_record r;
  r.same_scheduling = f.floor_same_scheduling;
  std::vector<std::int64_t> beside_bus;
  r.bus_floor = bus.present && bus.priority > 0;
  r.bus_priority = bus.priority;
  if (r.bus_floor) {
    for (const auto& [deadline, late] : bus.late) {
      if (deadline < f.floor_from_ns || deadline > f.floor_to_ns) continue;
      r.bus_floor_worst_ns = std::max(r.bus_floor_worst_ns, late);
      if (late > f.period_ns) beside_bus.push_back(deadline);
    }
  }
  r.buffer_floor_missed = periods_holding(f.floor_late_deadlines, f.floor_from_ns, f.period_ns);
  r.bus_floor_missed = periods_holding(beside_bus, f.floor_from_ns, f.period_ns);
  std::vector<std::int64_t> either = f.floor_late_deadlines;
  either.insert(either.end(), beside_bus.begin(), beside_bus.end());
  r.missed_periods = periods_holding(std::move(either), f.floor_from_ns, f.period_ns);
  return r;
}

std::uint64_t heard_dropouts(const realtime_faults& r) { return r.fault_periods + r.input_dropouts; }

std::string floor_rule_verdict(const realtime_faults& r, const floor_record& floor, std::uint64_t allowed) {
  const std::uint64_t excused = floor.same_scheduling ? floor.missed_periods : 0;
  const std::uint64_t bound = excused + allowed;
  const std::uint64_t heard = heard_dropouts(r);
  std::string failed;
  const auto add = [&failed](const std::string& what) { failed += (failed.empty() ? "" : ", ") + what; };
  if (heard > bound)
    add(std::to_string(heard) + " drop-outs (periods the road failed in; " + std::to_string(r.dropouts) + " breaks, " +
        std::to_string(r.late_halves) + " late, " + std::to_string(r.missing_halves) + " missing and " +
        std::to_string(r.repeated_halves) + " repeated halves)");
  if (r.round_trip_changes > bound) add(std::to_string(r.round_trip_changes) + " round-trip changes");
  if (r.position_faults > allowed) add(std::to_string(r.position_faults) + " sample positions out of step");
  if (failed.empty()) return {};
  const std::string floor_text = floor.same_scheduling
                                     ? "the floor missed " + std::to_string(floor.missed_periods) + " periods"
                                     : "no floor (the system refused it the buffer thread's scheduling)";
  return "real time: " + failed + " where " + floor_text + " (allowed: " + std::to_string(allowed) + " more)";
}

void print_realtime(const stream_figures& f, const realtime_faults& r, std::ostream& out) {
  out << "real-time faults: " << r.dropouts << " drop-outs, " << r.late_halves << " late halves, "
      << r.missing_halves << " missing halves, " << r.repeated_halves << " repeated halves, "
      << r.round_trip_changes << " round-trip changes; periods in which the road failed: " << heard_dropouts(r)
      << '\n';
  out << "buffer thread scheduling: " << f.buffer_scheduling << '\n';
  print_lateness("buffer thread wake lateness", f.buffer_lateness, out);
  print_lateness("floor thread wake lateness", f.floor_lateness, out);
  out << "floor thread missed periods: " << f.floor_lateness.later_than_limit << " of " << f.floor_lateness.wakes
      << (f.floor_same_scheduling ? " (a bare thread of the same scheduling and period)"
                                  : " (a bare thread of the same period; the system refused it the same scheduling)")
      << '\n';
}

void print_floors(const floor_record& floor, std::ostream& out) {
  out << "floor beside the bus's frame thread: ";
  if (floor.bus_floor)
    out << "SCHED_FIFO " << floor.bus_priority << ", woken every bus frame; missed " << floor.bus_floor_missed
        << " periods, worst lateness " << floor.bus_floor_worst_ns / 1000 << " us\n";
  else
    out << "none (no machine host floor at a real-time priority answered)\n";
  out << "floor beside the buffer thread: missed " << floor.buffer_floor_missed << " periods\n";
  out << "periods either floor missed: " << floor.missed_periods << '\n';
}

}  // namespace asiohost
