#pragma once
// The real-time verdict on a stream: it passes only when no half came late,
// went missing or came twice, the sample positions kept step, the looped
// counter never broke and its round trip never changed; on a loaded
// machine up to `allowed` of each may be let through, and the verdict says
// what was let through. The floor's figures (a bare thread of the same
// scheduling and period) are printed beside the buffer thread's, so a
// reader can tell the machine missing its deadlines from the road missing
// them.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/asiohost/asio_stream.h"

namespace asiohost {

struct realtime_faults {
  std::uint64_t dropouts = 0;  // breaks of the looped counter, and shift changes of a checked input
  std::uint64_t late_halves = 0, missing_halves = 0, repeated_halves = 0;
  std::uint64_t position_faults = 0;
  std::uint64_t round_trip_changes = 0;
  // Periods in which the road failed to deliver, each counted once.
  std::uint64_t fault_periods = 0;
  // Shift changes of a checked input (placed on no period: a missing half
  // that shifted it counts twice).
  std::uint64_t input_dropouts = 0;
};

realtime_faults faults_of(const stream_figures& f);

// Empty when the stream passes with at most `allowed` of each fault, else
// what failed.
std::string realtime_verdict(const realtime_faults& faults, std::uint64_t allowed);

// The floor beside the bus's frame thread (in the machine's process): the
// priority it got (0: none, no floor) and its wakes later than one bus
// frame, as deadline and lateness on CLOCK_MONOTONIC.
struct bus_floor_reading {
  bool present = false;  // a floor answered
  int priority = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> late;
};

// What the machine itself missed in the same run. The road has two
// real-time threads, the bus's frame thread and the buffer thread, each in
// its own process, and floors beside each: bare threads of its scheduling
// and period. A period of the stream's grid (the half buffer the road has
// to deliver in) is a floor miss when the bus floor, or the floor of a CPU
// the buffer thread was on in it, woke later than one period at a deadline
// inside it. Without the buffer thread's scheduling the floors beside it
// are no floors and excuse nothing; a bus floor without real-time
// priority, or none at all, adds nothing.
struct cpu_floor_count {
  int cpu = -1;
  bool stands = false;              // pinned there with the buffer thread's scheduling
  std::uint64_t late_wakes = 0;     // later than one period, anywhere in the run
  std::int64_t worst_ns = 0;
  std::uint64_t periods_there = 0;  // periods the buffer thread was on this CPU
  std::uint64_t missed = 0;         // of those, periods this floor missed
};
struct floor_record {
  std::uint64_t missed_periods = 0;  // by either side
  bool same_scheduling = false;
  std::uint64_t buffer_floor_missed = 0;
  bool bus_floor = false;
  int bus_priority = 0;
  std::uint64_t bus_floor_missed = 0;
  std::int64_t bus_floor_worst_ns = 0;
  std::uint64_t periods = 0;  // of the floors' run
  std::vector<cpu_floor_count> per_cpu;
};
floor_record floor_of(const stream_figures& f, const bus_floor_reading& bus);

// The periods of `period_ns` from `from_ns` on that hold one of
// `deadlines`, ascending, each once.
std::vector<std::int64_t> periods_holding(std::vector<std::int64_t> deadlines, std::int64_t from_ns,
                                          std::int64_t period_ns);

// The periods the floors beside the buffer thread missed, ascending: those
// holding a late deadline of the floor of a CPU the buffer thread was on.
// Between two wakes of one stream, the thread was on both wakes' CPUs in
// every period from the first to the second (it ran on the first, slept,
// and was woken and waited on the second), so a period with a switch in it
// and the one after take its CPU, and a stall that left periods without a
// switch takes the CPU the thread waited on. Floors that do not stand
// excuse nothing. `counts`, when given, gets each floor's figures.
std::vector<std::int64_t> periods_missed_beside(const std::vector<buffer_wake>& wakes,
                                                const std::vector<cpu_floor>& floors, std::int64_t from_ns,
                                                std::int64_t period_ns, std::vector<cpu_floor_count>* counts);

// The drop-outs a host hears, as the floor counts its missed periods: one
// per period in which the road failed to deliver (however many of the
// breaks and late, missing or repeated halves it caused), plus the input's
// shift changes when one was checked.
std::uint64_t heard_dropouts(const realtime_faults& faults);

// The rule against the floor: empty when the road dropped out (and changed
// its round trip) no more often than the floor missed its periods, plus
// `allowed`; so with a floor that missed nothing and nothing allowed, one
// drop-out fails. Sample positions out of step are no matter of timing:
// the floor excuses none.
std::string floor_rule_verdict(const realtime_faults& faults, const floor_record& floor, std::uint64_t allowed);

// The faults, the buffer thread's wake lateness and the floor's.
void print_realtime(const stream_figures& f, const realtime_faults& r, std::ostream& out);
// Both sides' floors' figures (each CPU's) and the periods either missed.
void print_floors(const floor_record& floor, std::ostream& out);

}  // namespace asiohost
