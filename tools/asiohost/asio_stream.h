#pragma once
// The test host's streaming run on one initialised driver: it chooses a
// rate and a buffer size, creates buffers on every channel, starts, writes
// a known signal to every output (a frame counter in the upper 24 bits, a
// WAV file's samples, or its inputs passed through) and records every
// input, and counts what it sees: switches against the clock, late or
// missing halves, frames of the looped counter lost or repeated, the round
// trip, the sample positions, and the driver's reset requests, which it
// honours by stopping, disposing, releasing and creating the driver again.
//
// Threads: run on the host's thread; the driver's buffer-switch thread
// calls the callbacks (one stream per process: they are plain functions).
// The figures are the buffer thread's until the stream has stopped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/asio/asio.h"
#include "tools/asiohost/cpu_floors.h"
#include "tools/asiohost/signal_check.h"
#include "tools/asiohost/wake_lateness.h"

namespace asiohost {

enum class size_choice { smallest, preferred, largest, frames };
enum class signal_kind { counter, samples, pass_through };

// What a host runs between its inputs and its outputs (a plug-in) in place
// of passing them through.
class half_processor {
 public:
  virtual ~half_processor() = default;
  // On the host's thread before each start, with the stream's rate and size.
  virtual void prepare(double rate, std::int32_t size) = 0;
  // On the buffer-switch thread: one half's channels (every input and
  // output the stream has), `frames` each; writes every output. Allocates,
  // locks and waits for nothing.
  virtual void process(const std::vector<std::int32_t*>& inputs, const std::vector<std::int32_t*>& outputs,
                       std::int32_t frames) = 0;
};

struct stream_options {
  // Set on the first driver; a driver made again after a reset request
  // keeps the rate it finds (another program may have changed the device's).
  double rate = 48000.0;
  size_choice size = size_choice::preferred;
  std::int32_t frames = 0;  // size_choice::frames
  double seconds = 10.0;    // clock time streamed
  signal_kind signal = signal_kind::counter;
  std::vector<std::int32_t> samples;  // signal_kind::samples, played on every output, then silence
  half_processor* processor = nullptr;  // signal_kind::pass_through: runs in place of the plain copy
  bool record = false;                // keeps the first two inputs and outputs
  // Releases the driver after a reset request and answers a fresh
  // initialised one; none: a reset request ends the run.
  std::function<IASIO*(IASIO* old)> recreate;
  // Told after each start, with the rate and the buffer size.
  std::function<void(double rate, std::int32_t size)> started;
  // Asked on the host's thread every few milliseconds: true ends the run
  // before `seconds` pass. None: the run lasts `seconds`.
  std::function<bool()> ended;
};

// One buffer switch: when its callback ran, on which CPU (-1: unknown), and
// in which of the run's streams (a driver made again starts the next).
struct buffer_wake {
  std::int64_t at_ns = 0;
  int cpu = -1;
  int stream = 0;
};

struct stream_figures {
  ASIOError created = ASE_NotPresent;  // createBuffers' answer
  std::string created_text;            // the driver's error text when it failed
  double rate = 0.0;
  std::int32_t size = 0;
  std::int32_t input_latency = 0, output_latency = 0;
  std::int32_t inputs = 0, outputs = 0;
  std::uint64_t switches = 0;
  std::uint64_t expected_switches = 0;  // from the clock time between the first and last switch
  // Halves whose index did not alternate, and gaps above two half periods.
  std::uint64_t repeated_halves = 0;
  std::uint64_t late_halves = 0;
  // Sample positions that did not grow by the size per switch.
  std::uint64_t position_faults = 0;
  // The looped frame counter (signal_kind::counter): frames lost and
  // repeated between its arrivals, its breaks (drop-outs), samples that are
  // no counter or disagree between inputs inside a run, the longest run.
  std::uint64_t lost_frames = 0, repeated_frames = 0, channel_mismatches = 0;
  std::uint64_t dropouts = 0, garbled_frames = 0, longest_run = 0;
  std::int64_t round_trip = -1;  // frames from writing a counter value to reading it
  std::uint64_t round_trip_changes = 0;
  // The drop-outs as the floor counts its own: periods of the stream's
  // grid that no switch served, or whose looped counter came back off the
  // round trip, each counted once however many of the checks above it
  // tripped.
  std::uint64_t fault_periods = 0;
  bool audio_returned = false;   // any input sample was non-zero
  // Every channel buffer lay outside the memory the kernel maps into the
  // process: the driver runs on its timer and no audio reaches the device.
  bool timer_mode = false;
  int reset_requests = 0;
  int recreated = 0;
  // When the buffer thread woke against its stream's grid of half periods,
  // and the floors: bare threads of its scheduling waking at its period,
  // one on each CPU (floor_lateness: all of them together).
  std::string buffer_scheduling;
  lateness_figures buffer_lateness, floor_lateness;
  bool floor_same_scheduling = false;
  // Each CPU's floor, the time they ran and the period.
  std::vector<cpu_floor> floors;
  std::int64_t floor_from_ns = 0, floor_to_ns = 0, period_ns = 0;
  // Each buffer switch's time (CLOCK_MONOTONIC) and the CPU its callback ran on.
  std::vector<buffer_wake> buffer_wakes;
  std::size_t recorded_channels = 0;         // with record
  // Frames the buffer thread found no room for in the recording's ring.
  std::uint64_t recording_lost = 0;
  std::vector<std::int32_t> received, sent;  // interleaved, recorded_channels per frame
};

// Streams on the driver (initialised, state 1) and leaves it initialised;
// answers the figures. The driver may be replaced through recreate.
stream_figures stream(IASIO*& driver, const stream_options& options);

// The name of an ASIO error code ("ASE_OK", ..., "unknown").
const char* asio_error_name(ASIOError e);

// Prints the figures as the demo shows them.
void print_figures(const stream_figures& figures, std::ostream& out);

}  // namespace asiohost
