/*
 * Turns the stream's figures into a pass or a fail. faults_of gathers the real-time counts.
 * realtime_verdict holds each count to the same allowance, while floor_rule_verdict lets periods
 * the floor threads missed excuse drop-outs and round-trip changes. floor_of builds that floor
 * record: buffer-thread wakes become per-CPU period stretches, each standing CPU floor's late
 * deadlines inside them count, and the bus floor adds deadlines later than one period. Both sides
 * are united as period indices.
 */
#include "tools/asiohost/stream_verdict.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace asiohost {

realtime_faults faults_of(const stream_figures& f) {
  realtime_faults r;
  r.dropouts = f.dropouts;
  r.late_halves = f.late_halves;
  // More switches than expected give no missing halves rather than a wrapped unsigned difference.
  r.missing_halves = f.expected_switches > f.switches ? f.expected_switches - f.switches : 0;
  r.repeated_halves = f.repeated_halves;
  r.position_faults = f.position_faults;
  r.round_trip_changes = f.round_trip_changes;
  r.fault_periods = f.fault_periods;
  // input_dropouts stays zero here; input_verdict adds to it.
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
    // Each count is held to allowed on its own: with allowed 2, 3 drop-outs and 5 late halves fail
    // as "3 drop-outs, 5 late halves", while 2 repeated halves pass; fault_periods and
    // input_dropouts are not judged here.
    if (count <= allowed) continue;
    if (!failed.empty()) failed += ", ";
    failed += std::to_string(count) + ' ' + name;
  }
  if (failed.empty()) return {};
  return "real time: " + failed + " (allowed: " + std::to_string(allowed) + " of each)";
}

namespace {

// The period `t` falls in, rounded down also before `from`.
std::int64_t stretch_period_at(std::int64_t t, std::int64_t from, std::int64_t period) {
  const std::int64_t d = t - from;
  // Floor division holds for negative offsets too: with from 1000, period 100 and t 950, d is -50
  // and the period is -1, where plain division would give 0.
  return d >= 0 ? d / period : -((-d + period - 1) / period);
}

// Periods `first` to `last` (both included) in which the buffer thread was on `cpu`.
struct cpu_stretch {
  int cpu;
  std::int64_t first, last;
};

// The stretches of one CPU, sorted and joined where they touch or overlap.
std::vector<cpu_stretch> stretches_on(const std::vector<cpu_stretch>& all, int cpu) {
  std::vector<cpu_stretch> mine;
  for (const cpu_stretch& s : all)
    if (s.cpu == cpu) mine.push_back(s);
  std::sort(mine.begin(), mine.end(), [](const cpu_stretch& a, const cpu_stretch& b) { return a.first < b.first; });
  std::vector<cpu_stretch> joined;
  for (const cpu_stretch& s : mine) {
    // Stretches that merely touch are joined too: [2, 4] and [5, 7] become [2, 7].
    if (!joined.empty() && s.first <= joined.back().last + 1) {
      joined.back().last = std::max(joined.back().last, s.last);
    } else {
      joined.push_back(s);
    }
  }
  return joined;
}

bool stretch_holds(const std::vector<cpu_stretch>& joined, std::int64_t period) {
  // upper_bound finds the first stretch starting after period, so only the one before it can
  // contain it; this relies on the stretches being sorted and disjoint, as stretches_on leaves
  // them.
  const auto after = std::upper_bound(joined.begin(), joined.end(), period,
                                      [](std::int64_t p, const cpu_stretch& s) { return p < s.first; });
  return after != joined.begin() && std::prev(after)->last >= period;
}

}  // namespace

std::vector<std::int64_t> periods_holding(std::vector<std::int64_t> deadlines, std::int64_t from_ns,
                                          std::int64_t period_ns) {
  std::vector<std::int64_t> periods;
  if (period_ns <= 0) return periods;
  for (const std::int64_t d : deadlines)
    if (d >= from_ns) periods.push_back((d - from_ns) / period_ns);
  std::sort(periods.begin(), periods.end());
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  return periods;
}

std::vector<std::int64_t> periods_missed_beside(const std::vector<buffer_wake>& wakes,
                                                const std::vector<cpu_floor>& floors, std::int64_t from_ns,
                                                std::int64_t period_ns, std::vector<cpu_floor_count>* counts) {
  if (counts != nullptr) counts->clear();
  std::vector<std::int64_t> missed;
  if (period_ns <= 0) return missed;
  std::vector<cpu_stretch> stretches;
  for (std::size_t i = 0; i < wakes.size(); ++i) {
    const buffer_wake& w = wakes[i];
    const std::int64_t at = stretch_period_at(w.at_ns, from_ns, period_ns);
    // A wake's stretch runs to the next wake's period when that wake is of the same stream, and
    // goes on both CPUs because the thread may have been on either between them; a stream's last
    // wake covers only its own period.
    const bool next = i + 1 < wakes.size() && wakes[i + 1].stream == w.stream;
    const std::int64_t until = next ? stretch_period_at(wakes[i + 1].at_ns, from_ns, period_ns) : at;
    stretches.push_back({w.cpu, at, until});
    if (next) stretches.push_back({wakes[i + 1].cpu, at, until});
  }
  for (const cpu_floor& floor : floors) {
    const std::vector<cpu_stretch> there = stretches_on(stretches, floor.cpu);
    cpu_floor_count count{floor.cpu, floor.stands, floor.lateness.later_than_limit, floor.lateness.max_ns, 0, 0};
    for (const cpu_stretch& s : there)
      if (s.last >= 0) count.periods_there += static_cast<std::uint64_t>(s.last - std::max<std::int64_t>(s.first, 0) + 1);
    // A floor that does not stand still reports its lateness but excuses no period.
    if (floor.stands) {
      for (const std::int64_t p : periods_holding(floor.late_deadlines, from_ns, period_ns)) {
        if (!stretch_holds(there, p)) continue;
        missed.push_back(p);
        ++count.missed;
      }
    }
    if (counts != nullptr) counts->push_back(count);
  }
  std::sort(missed.begin(), missed.end());
  // A period missed on two CPUs counts once.
  missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
  return missed;
}

floor_record floor_of(const stream_figures& f, const bus_floor_reading& bus) {
  floor_record r;
  r.same_scheduling = f.floor_same_scheduling;
  if (f.period_ns > 0 && f.floor_to_ns > f.floor_from_ns)
    r.periods = static_cast<std::uint64_t>((f.floor_to_ns - f.floor_from_ns) / f.period_ns);
  std::vector<std::int64_t> beside_bus;
  r.bus_floor = bus.present && bus.priority > 0;
  r.bus_priority = bus.priority;
  if (r.bus_floor) {
    for (const auto& [deadline, late] : bus.late) {
      if (deadline < f.floor_from_ns || deadline > f.floor_to_ns) continue;
      r.bus_floor_worst_ns = std::max(r.bus_floor_worst_ns, late);
      // Every late wake in the window can set the worst lateness, but only one later than a full
      // period marks its deadline missed.
      if (late > f.period_ns) beside_bus.push_back(deadline);
    }
  }
  const std::vector<std::int64_t> buffer_side =
      periods_missed_beside(f.buffer_wakes, f.floors, f.floor_from_ns, f.period_ns, &r.per_cpu);
  const std::vector<std::int64_t> bus_side = periods_holding(std::move(beside_bus), f.floor_from_ns, f.period_ns);
  std::vector<std::int64_t> either;
  // Both lists are sorted and unique, as set_union needs: buffer periods {3, 5} and bus periods
  // {5, 8} give 3 missed periods.
  std::set_union(buffer_side.begin(), buffer_side.end(), bus_side.begin(), bus_side.end(), std::back_inserter(either));
  r.buffer_floor_missed = buffer_side.size();
  r.bus_floor_missed = bus_side.size();
  r.missed_periods = either.size();
  return r;
}

std::uint64_t heard_dropouts(const realtime_faults& r) { return r.fault_periods + r.input_dropouts; }

std::string floor_rule_verdict(const realtime_faults& r, const floor_record& floor, std::uint64_t allowed) {
  // Without the buffer thread's scheduling the floors say nothing about it, so they excuse no
  // period.
  const std::uint64_t excused = floor.same_scheduling ? floor.missed_periods : 0;
  // With 4 missed periods and allowed 1 the bound is 5, so 6 heard drop-outs fail; position faults
  // get only allowed, since no floor excuses them.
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
}

void print_floors(const floor_record& floor, std::ostream& out) {
  out << "floor beside the bus's frame thread: ";
  if (floor.bus_floor)
    out << "SCHED_FIFO " << floor.bus_priority << ", woken every bus frame; missed " << floor.bus_floor_missed
        << " periods, worst lateness " << floor.bus_floor_worst_ns / 1000 << " us\n";
  else
    out << "none (no machine host floor at a real-time priority answered)\n";
  for (const cpu_floor_count& c : floor.per_cpu) {
    out << "floor on CPU " << c.cpu << ": woke later than one period " << c.late_wakes << " times, worst "
        << c.worst_ns / 1000 << " us; the buffer thread was there in " << c.periods_there << " periods, ";
    if (c.stands)
      out << "of which this floor missed " << c.missed << '\n';
    else
      out << "but this floor excuses none (not pinned there, or refused the buffer thread's scheduling)\n";
  }
  out << "floor beside the buffer thread: missed " << floor.buffer_floor_missed
      << " periods (each on the floor of the CPU the buffer thread was on)\n";
  out << "floor thread missed periods: " << floor.buffer_floor_missed << " of " << floor.periods
      << (floor.same_scheduling
              ? " (bare threads of the same scheduling and period, one on each CPU)"
              : " (bare threads of the same period, one on each CPU; the system refused them the same scheduling)")
      << '\n';
  out << "periods either floor missed: " << floor.missed_periods << '\n';
}

}  // namespace asiohost
