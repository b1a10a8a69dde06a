#include "tools/asiohost/asio_stream.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <span>

#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "tools/asiohost/fault_periods.h"
#include "tools/asiohost/cpu_floors.h"
#include "tools/asiohost/kernel_memory.h"
#include "tools/asiohost/record_ring.h"
#include "tools/asiohost/sample_conversion.h"
#include "tools/asiohost/scheduler_registration.h"

namespace asiohost {
namespace {

// What the buffer-switch thread keeps while one stream runs.
struct stream_state {
  const stream_options* options = nullptr;
  stream_figures* figures = nullptr;
  IASIO* driver = nullptr;
  std::int32_t size = 0;
  std::vector<std::int32_t*> in[2], out[2];  // by half, then channel
  std::int64_t half_period = 0;              // clock ticks
  std::int64_t first_switch = 0, last_switch = 0;
  std::int64_t end_time = 0;
  std::uint64_t stream_switches = 0;  // of this driver's stream
  std::int32_t last_index = -1;
  std::uint64_t total_frames = 0;  // halves processed, across streams, for a file's samples
  counter_check loop;
  // The stream's grid of half periods, and the periods the road failed in.
  period_grid grid;
  fault_periods faults;
  std::vector<std::int32_t> frame;  // one input frame
  // The inputs of the half being processed, copied once at the switch: a
  // late callback's half may be written again by the driver while it runs,
  // and the plug-in, the checks and the recording must see one input.
  std::vector<std::vector<std::int32_t>> input_copy;
  std::vector<std::int32_t*> input_view;
  std::vector<std::vector<float>> floats;  // per input, what a plug-in gets
  // With record: each frame's kept inputs, then its kept outputs, on their
  // way to the writer thread.
  std::unique_ptr<record_ring> recording;
  std::vector<std::int32_t> recorded_frame;
  // The buffer thread's wake times and CPUs (reserved before the start).
  std::int64_t period_ns = 0;
  std::vector<std::int64_t> wakes;
  std::vector<int> wake_cpus;
  thread_scheduling scheduling;          // the buffer thread's, at its first switch
  std::uint32_t buffer_thread = 0;        // its id, written before scheduling_seen
  std::atomic<bool> scheduling_seen{false};
  std::atomic<bool> done{false};
  std::atomic<bool> reset{false};
};

constexpr std::size_t recorded_channels = 2;
// Room in the recording's ring, in seconds of audio: what a writer may
// fall behind before frames are lost.
constexpr double recording_room_seconds = 2.0;

// Wakes a stream of `seconds` may have at `size` frames, with room to spare.
std::size_t wakes_in(double seconds, double rate, std::int32_t size) {
  return static_cast<std::size_t>(seconds * rate / std::max(size, 1) * 1.25) + 1024;
}

// How often the host's thread looks at the stream, in clock time.
constexpr std::uint32_t host_look_ms = 5;

stream_state* active = nullptr;

std::int64_t value_of(const ASIOSamples& s) {
  return static_cast<std::int64_t>((std::uint64_t{s.hi} << 32) | s.lo);
}

// The frame counter follows the stream's grid (`first`: the half's first
// frame on it), so a half the host missed shifts no later value and the
// round trip stays the latency; a file plays on from where it was.
void process_half(stream_state& s, std::int32_t index, std::uint64_t first) {
  const stream_options& o = *s.options;
  stream_figures& f = *s.figures;
  const auto frames = static_cast<std::size_t>(s.size);
  for (std::size_t c = 0; c < s.in[index].size(); ++c)
    std::copy_n(s.in[index][c], frames, s.input_copy[c].data());
  const auto& inputs = s.input_view;
  const auto& outputs = s.out[index];
  const std::size_t kept = f.recorded_channels;
  if (o.signal == signal_kind::pass_through && o.processor != nullptr) {
    o.processor->process(inputs, outputs, s.size);
  } else if (o.signal == signal_kind::pass_through) {
    // Through float as a plug-in takes it: each input in place of its output.
    for (std::size_t c = 0; c < inputs.size(); ++c) int32_to_float(inputs[c], s.floats[c].data(), frames);
    for (std::size_t c = 0; c < outputs.size(); ++c) {
      if (c < inputs.size()) {
        float_to_int32(s.floats[c].data(), outputs[c], frames);
      } else {
        std::fill_n(outputs[c], frames, 0);
      }
    }
  }
  for (std::int32_t i = 0; i < s.size; ++i) {
    const std::uint64_t frame = s.total_frames + static_cast<std::uint64_t>(i);
    const std::uint64_t on_grid = first + static_cast<std::uint64_t>(i);
    for (std::size_t c = 0; c < inputs.size(); ++c) {
      s.frame[c] = inputs[c][i];
      if (s.frame[c] != 0) f.audio_returned = true;
    }
    if (o.signal == signal_kind::counter) {
      // A frame off the loop fails the period its value was written in.
      const std::int64_t written = s.loop.add(on_grid, s.frame);
      if (written >= 0) s.faults.mark(static_cast<std::uint64_t>(written) / frames);
    }
    for (std::size_t c = 0; c < outputs.size(); ++c) {
      std::int32_t value = 0;
      switch (o.signal) {
        case signal_kind::counter:
          value = counter_check::sample_for(on_grid);
          break;
        case signal_kind::samples:
          value = frame < o.samples.size() ? o.samples[frame] : 0;
          break;
        case signal_kind::pass_through:
          continue;  // written above
      }
      outputs[c][i] = value;
    }
    if (s.recording) {
      for (std::size_t c = 0; c < kept; ++c) {
        s.recorded_frame[c] = c < inputs.size() ? inputs[c][i] : 0;
        s.recorded_frame[kept + c] = c < outputs.size() ? outputs[c][i] : 0;
      }
      s.recording->push(s.recorded_frame.data());
    }
  }
  s.total_frames += static_cast<std::uint64_t>(s.size);
}

void on_switch(ASIOTime* time, std::int32_t index) {
  stream_state* s = active;
  if (s == nullptr || (index != 0 && index != 1) || s->done) return;
  stream_figures& f = *s->figures;
  const std::int64_t now = platform::the_clock().now();
  const std::int64_t now_ns = monotonic_ns();
  const int cpu = sched_getcpu();
  if (s->stream_switches > 0) {
    if (index == s->last_index) ++f.repeated_halves;
    if (now - s->last_switch > 2 * s->half_period) ++f.late_halves;
  } else {
    s->first_switch = now;
    s->scheduling = thread_scheduling::of_this_thread();
    s->buffer_thread = platform::current_thread_id();
    s->scheduling_seen = true;
  }
  if (s->wakes.size() < s->wakes.capacity()) {
    s->wakes.push_back(now_ns);
    s->wake_cpus.push_back(cpu);
  }
  s->last_switch = now;
  s->last_index = index;
  const period_grid::placed placed = s->grid.place(now, index);
  for (std::uint64_t p = placed.period - placed.missing; p < placed.period; ++p) s->faults.mark(p);
  std::int64_t position = -1;
  if (time != nullptr) {
    position = value_of(time->timeInfo.samplePosition);
  } else {
    ASIOSamples samples{};
    ASIOTimeStamp stamp{};
    if (s->driver->getSamplePosition(&samples, &stamp) == ASE_OK) position = value_of(samples);
  }
  if (position != static_cast<std::int64_t>(s->stream_switches) * s->size) ++f.position_faults;
  // The half just filled, handed again: it holds what it should.
  if (!placed.again) process_half(*s, index, placed.period * static_cast<std::uint64_t>(s->size));
  ++s->stream_switches;
  ++f.switches;
  if (now >= s->end_time) s->done = true;
}

void stream_switch(std::int32_t index, ASIOBool) { on_switch(nullptr, index); }
ASIOTime* stream_switch_time_info(ASIOTime* time, std::int32_t index, ASIOBool) {
  on_switch(time, index);
  return time;
}
void stream_rate_changed(ASIOSampleRate) {}

std::int32_t stream_message(std::int32_t selector, std::int32_t value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      return value == kAsioResetRequest || value == kAsioSupportsTimeInfo || value == kAsioEngineVersion ? 1 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
      if (stream_state* s = active) {
        ++s->figures->reset_requests;
        s->reset = true;
      }
      return 1;
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

ASIOCallbacks stream_callbacks{&stream_switch, &stream_rate_changed, &stream_message, &stream_switch_time_info};

std::int32_t choose_size(IASIO& driver, const stream_options& o) {
  std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (driver.getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) return 0;
  switch (o.size) {
    case size_choice::smallest: return minimum;
    case size_choice::largest: return maximum;
    case size_choice::frames: return o.frames;
    case size_choice::preferred: break;
  }
  return preferred;
}

// One driver's stream until the end time or a reset request; false when
// the buffers could not be created.
bool run_once(IASIO& driver, stream_state& s, stream_figures& f, cpu_floors& floor, wake_lateness& woken) {
  const stream_options& o = *s.options;
  if (f.recreated == 0 && driver.setSampleRate(o.rate) != ASE_OK) return false;
  s.size = choose_size(driver, o);
  driver.getChannels(&f.inputs, &f.outputs);
  std::vector<ASIOBufferInfo> infos;
  for (std::int32_t c = 0; c < f.inputs; ++c) infos.push_back({ASIOTrue, c, {}});
  for (std::int32_t c = 0; c < f.outputs; ++c) infos.push_back({ASIOFalse, c, {}});
  f.created = driver.createBuffers(infos.data(), static_cast<std::int32_t>(infos.size()), s.size, &stream_callbacks);
  if (f.created != ASE_OK) {
    char text[124] = {};
    driver.getErrorMessage(text);
    f.created_text = text;
    return false;
  }
  driver.getSampleRate(&f.rate);
  f.size = s.size;
  driver.getLatencies(&f.input_latency, &f.output_latency);
  for (auto& half : s.in) half.clear();
  for (auto& half : s.out) half.clear();
  for (const ASIOBufferInfo& info : infos)
    for (int h = 0; h < 2; ++h)
      (info.isInput ? s.in : s.out)[h].push_back(static_cast<std::int32_t*>(info.buffers[h]));
  f.timer_mode = std::none_of(infos.begin(), infos.end(), [](const ASIOBufferInfo& info) {
    return in_kernel_memory(info.buffers[0]) && in_kernel_memory(info.buffers[1]);
  });
  s.frame.assign(s.in[0].size(), 0);
  s.input_copy.assign(s.in[0].size(), std::vector<std::int32_t>(static_cast<std::size_t>(s.size)));
  s.input_view.clear();
  for (auto& copy : s.input_copy) s.input_view.push_back(copy.data());
  s.floats.assign(s.in[0].size(), std::vector<float>(static_cast<std::size_t>(s.size)));
  s.half_period =
      static_cast<std::int64_t>(static_cast<double>(s.size) * platform::ticks_per_second / std::max(f.rate, 1.0));
  s.period_ns = static_cast<std::int64_t>(std::llround(s.size * 1e9 / std::max(f.rate, 1.0)));
  s.wakes.clear();
  s.wakes.reserve(wakes_in(o.seconds, f.rate, s.size));
  s.wake_cpus.clear();
  s.wake_cpus.reserve(s.wakes.capacity());
  s.scheduling_seen = false;
  s.stream_switches = 0;
  s.last_index = -1;
  s.loop.restart();
  // A stale half or two played in place of missing ones is no new latency.
  s.loop.set_settle(3 * static_cast<std::uint64_t>(s.size));
  s.grid.start(static_cast<double>(s.size) * platform::ticks_per_second / std::max(f.rate, 1.0));
  s.faults.reserve(wakes_in(o.seconds, f.rate, s.size));
  s.driver = &driver;
  s.reset = false;
  if (o.processor != nullptr) o.processor->prepare(f.rate, s.size);
  // Streaming time counts from the first start; a driver made again after
  // a reset request goes on to the same end. Set before the start: the
  // buffer thread's first switch may come before start returns.
  if (s.end_time == 0)
    s.end_time = platform::the_clock().now() + static_cast<std::int64_t>(o.seconds * platform::ticks_per_second);
  if (driver.start() != ASE_OK) {
    driver.disposeBuffers();
    return false;
  }
  if (o.started) o.started(f.rate, s.size);
  // The end is clock time; a driver that stopped calling is caught here.
  // The floor starts once the buffer thread's scheduling is known.
  bool floor_started = false;
  while (!s.done && !s.reset && platform::the_clock().now() < s.end_time + platform::ticks_per_second) {
    if (o.ended && o.ended()) {
      s.done = true;
      break;
    }
    if (!floor_started && s.scheduling_seen) {
      floor.start(s.scheduling, s.period_ns, s.wakes.capacity());
      f.buffer_scheduling = s.scheduling.describe() + " (" + scheduler_registration(s.buffer_thread) + ")";
      floor_started = true;
    }
    platform::the_clock().sleep_ms(host_look_ms);
  }
  driver.stop();
  floor.stop();
  driver.disposeBuffers();
  woken.set_limit(s.period_ns);
  woken.add_wakes(s.wakes, s.period_ns);
  for (std::size_t i = 0; i < s.wakes.size(); ++i) f.buffer_wakes.push_back({s.wakes[i], s.wake_cpus[i], f.recreated});
  if (s.stream_switches > 0 && s.half_period > 0) {
    const double halves = static_cast<double>(s.last_switch - s.first_switch) * f.rate /
                          (static_cast<double>(s.size) * platform::ticks_per_second);
    f.expected_switches += static_cast<std::uint64_t>(std::llround(halves)) + 1;
  }
  return true;
}

}  // namespace

stream_figures stream(IASIO*& driver, const stream_options& options) {
  stream_figures f;
  stream_state s;
  s.options = &options;
  s.figures = &f;
  record_writer writer;
  if (options.record) {
    f.recorded_channels = recorded_channels;
    const auto room = static_cast<std::size_t>(recording_room_seconds * std::max(options.rate, 8000.0));
    s.recording = std::make_unique<record_ring>(room, 2 * recorded_channels);
    s.recorded_frame.assign(2 * recorded_channels, 0);
    // The writer's thread owns the recording until it stops.
    writer.start(*s.recording, [&f](std::span<const std::int32_t> frames) {
      for (std::size_t i = 0; i + 2 * recorded_channels <= frames.size(); i += 2 * recorded_channels) {
        f.received.insert(f.received.end(), frames.begin() + i, frames.begin() + i + recorded_channels);
        f.sent.insert(f.sent.end(), frames.begin() + i + recorded_channels,
                      frames.begin() + i + 2 * recorded_channels);
      }
    });
  }
  cpu_floors floor;
  wake_lateness woken(0);
  active = &s;
  for (;;) {
    if (!run_once(*driver, s, f, floor, woken)) break;
    if (s.done || !s.reset || !options.recreate) break;
    IASIO* old = driver;
    driver = nullptr;
    driver = options.recreate(old);
    ++f.recreated;
    if (driver == nullptr) break;
    s.done = false;
  }
  active = nullptr;
  writer.stop();
  if (s.recording) f.recording_lost = s.recording->lost_frames();
  const loop_figures& loop = s.loop.figures();
  f.lost_frames = loop.lost_frames;
  f.repeated_frames = loop.repeated_frames;
  f.channel_mismatches = loop.channel_mismatches;
  f.dropouts = loop.dropouts;
  f.garbled_frames = loop.garbled_frames;
  f.longest_run = loop.longest_run;
  f.round_trip = loop.round_trip;
  f.round_trip_changes = loop.round_trip_changes;
  f.fault_periods = s.faults.count();
  f.buffer_lateness = woken.figures();
  f.floor_lateness = floor.figures();
  f.floor_same_scheduling = floor.same_scheduling();
  f.floors = floor.record();
  f.floor_from_ns = floor.first_start_ns();
  f.floor_to_ns = floor.last_stop_ns();
  f.period_ns = s.period_ns;
  return f;
}

const char* asio_error_name(ASIOError e) {
  switch (e) {
    case ASE_OK: return "ASE_OK";
    case ASE_SUCCESS: return "ASE_SUCCESS";
    case ASE_NotPresent: return "ASE_NotPresent";
    case ASE_HWMalfunction: return "ASE_HWMalfunction";
    case ASE_InvalidParameter: return "ASE_InvalidParameter";
    case ASE_InvalidMode: return "ASE_InvalidMode";
    case ASE_SPNotAdvancing: return "ASE_SPNotAdvancing";
    case ASE_NoClock: return "ASE_NoClock";
    case ASE_NoMemory: return "ASE_NoMemory";
    default: return "unknown";
  }
}

void print_figures(const stream_figures& f, std::ostream& out) {
  if (f.created != ASE_OK)
    out << "create buffers: " << asio_error_name(f.created) << " (" << f.created_text << ")\n";
  out << "rate: " << f.rate << " Hz, buffer size: " << f.size << " frames, channels: " << f.inputs << " in, "
      << f.outputs << " out\n";
  out << "latencies reported: input " << f.input_latency << ", output " << f.output_latency << " frames\n";
  out << "buffer switches: " << f.switches << " (expected from the clock: " << f.expected_switches << ")\n";
  out << "late or missing halves: " << f.late_halves + f.repeated_halves << " (late " << f.late_halves
      << ", index repeated " << f.repeated_halves << ")\n";
  out << "sample positions out of step: " << f.position_faults << '\n';
  out << "reset requests: " << f.reset_requests << ", driver created again: " << f.recreated << '\n';
  out << "timer mode: "
      << (f.timer_mode ? "yes (no buffer is mapped from the kernel: no audio reaches the device)"
                       : "no (the buffers are mapped from the kernel)")
      << '\n';
  if (f.round_trip >= 0)
    out << "looped frame counter: " << f.dropouts << " drop-outs (" << f.lost_frames << " frames lost, "
        << f.repeated_frames << " repeated), " << f.garbled_frames << " garbled samples, " << f.channel_mismatches
        << " channel mismatches; longest unbroken run " << f.longest_run << " frames; round trip " << f.round_trip
        << " frames (" << f.round_trip_changes << " changes; the reported latencies add up to "
        << f.input_latency + f.output_latency << ")\n";
  out << "periods in which the road failed to deliver: " << f.fault_periods << '\n';
  if (f.recorded_channels != 0)
    out << "recorded frames: " << f.received.size() / f.recorded_channels << ", lost by a writer that fell behind: "
        << f.recording_lost << '\n';
  out << "audio came back from the device: " << (f.audio_returned ? "yes" : "no") << '\n';
}

}  // namespace asiohost
