// One buffer switch's data work as a host sees it, at 48000 Hz on two
// inputs and two outputs: the driver's buffer-switch thread takes a half
// the kernel has already flipped (its event set) through the engine's wait
// path, fills the time record and sample position and calls the host,
// which converts each input half from ASIOSTInt32LSB to float and each
// output half back with the test host's conversion. Beside it, memcpy of
// every byte that work reads and writes (the halves and the float
// buffers), on buffers of the same size. Both are timed on the
// buffer-switch thread, round by round: a round runs from the host's
// return (after the kernel's flip) to the end of its next conversion, then
// the memcpy; rounds during which the thread was switched out (from its
// wait for the round's go on) are not counted. Goal: at most 4 x that
// memcpy at 256 frames and above, 64 reported. The output ends with the
// ratios and a last line "goals met" or "goals NOT met: ...".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ruasio/stream_rig.h"
#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "tools/asiohost/sample_conversion.h"

namespace {

using namespace ruasio_bench;

constexpr double goal = 4.0;
constexpr std::int32_t goal_from_frames = 256;
constexpr auto give_up = std::chrono::seconds(2);

// The host's side: rounds run on the buffer-switch thread when the
// benchmark's thread asks for them.
class switch_work_host {
 public:
  explicit switch_work_host(std::int32_t frames) : frames_(static_cast<std::size_t>(frames)) {
    for (int c = 0; c < bench_channels; ++c) {
      floats_[c].assign(frames_, 0.0f);
      floor_in_[c].assign(frames_, static_cast<std::int32_t>(0x12345600 + c));
      floor_floats_[c].assign(frames_, 0.0f);
      floor_out_[c].assign(frames_, 0);
    }
  }

  // Takes the rig's buffers and has the kernel flip the first half.
  bool begin(stream_rig& rig) {
    rig_ = &rig;
    for (int half = 0; half < 2; ++half)
      for (int c = 0; c < bench_channels; ++c) {
        inputs_[half][c] = rig.buffer(true, c, half);
        outputs_[half][c] = rig.buffer(false, c, half);
      }
    return rig.kernel().flip();
  }

  // One round; answers its span in seconds, or a negative value.
  double round() {
    const std::uint64_t seen = done_.load(std::memory_order_acquire);
    go_.fetch_add(1, std::memory_order_release);
    const auto deadline = bench_clock::now() + give_up;
    // Spun for too: a sleep here would leave the buffer-switch thread
    // spinning for tens of microseconds, its caches open to whatever
    // shares its core.
    while (done_.load(std::memory_order_acquire) == seen) {
      if (bench_clock::now() > deadline) return -1;
      __builtin_ia32_pause();
    }
    return failed_.load() ? -1 : last_span_.load();
  }

  // Lets the buffer-switch thread leave its last callback.
  void end() {
    stopping_.store(true);
    go_.fetch_add(1, std::memory_order_release);
  }

  // On the buffer-switch thread.
  void on_switch(std::int32_t index) {
    if (index != 0 && index != 1) return;
    if (open_) {
      convert(index);
      const auto converted = bench_clock::now();
      const long between = bench_support::thread_switches();
      const auto floor_start = bench_clock::now();
      copy_floor();
      benchmark::ClobberMemory();
      const auto floor_end = bench_clock::now();
      if (bench_support::thread_switches() == between && between == switches_) {
        times_.path += converted - resumed_;
        times_.floor += floor_end - floor_start;
        ++times_.iterations;
      } else {
        ++times_.switched;
      }
      last_span_.store(std::chrono::duration<double>(converted - resumed_).count());
      open_ = false;
      done_.fetch_add(1, std::memory_order_release);
    }
    // The next round's go, or the end: spun for, so the thread keeps its
    // processor and caches as between halves that follow each other. A
    // round whose thread was switched out while it spun starts cold: it
    // is left out too.
    switches_ = bench_support::thread_switches();
    while (go_.load(std::memory_order_acquire) == started_) __builtin_ia32_pause();
    if (stopping_.load()) return;
    ++started_;
    if (!rig_->kernel().flip()) {
      failed_.store(true);
      done_.fetch_add(1, std::memory_order_release);
      return;
    }
    open_ = true;
    resumed_ = bench_clock::now();
  }

  // Read once the buffer-switch thread has ended.
  const bench_support::paired_times& times() const { return times_; }

 private:
  void convert(std::int32_t half) {
    for (int c = 0; c < bench_channels; ++c) asiohost::int32_to_float(inputs_[half][c], floats_[c].data(), frames_);
    for (int c = 0; c < bench_channels; ++c) asiohost::float_to_int32(floats_[c].data(), outputs_[half][c], frames_);
  }
  // Every byte the conversion reads and every byte it writes, copied once:
  // each copy of a half's bytes stands for one half or float buffer read
  // and one written.
  void copy_floor() {
    const std::size_t bytes = frames_ * 4;
    for (int pass = 0; pass < 2; ++pass)
      for (int c = 0; c < bench_channels; ++c) {
        std::memcpy(floor_floats_[c].data(), floor_in_[c].data(), bytes);
        std::memcpy(floor_out_[c].data(), floor_floats_[c].data(), bytes);
      }
  }

  std::size_t frames_;
  stream_rig* rig_ = nullptr;
  std::int32_t* inputs_[2][bench_channels] = {};
  std::int32_t* outputs_[2][bench_channels] = {};
  std::vector<float> floats_[bench_channels];
  std::vector<std::int32_t> floor_in_[bench_channels];
  std::vector<float> floor_floats_[bench_channels];
  std::vector<std::int32_t> floor_out_[bench_channels];

  std::atomic<std::uint64_t> go_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::atomic<double> last_span_{0.0};
  // The buffer-switch thread's.
  std::uint64_t started_ = 0;
  bool open_ = false;
  long switches_ = 0;
  bench_clock::time_point resumed_{};
  bench_support::paired_times times_;
};

// Arg: frames per half.
void SwitchWorkVsMemcpy(benchmark::State& state) {
  const auto frames = static_cast<std::int32_t>(state.range(0));
  switch_work_host host(frames);
  std::uint32_t resyncs = 0;
  int reset_requests = 0;
  {
    stream_rig rig(frames, common::sync_mode_event, [&](ASIOTime*, std::int32_t index) { host.on_switch(index); });
    if (!rig.ok() || !host.begin(rig)) {
      state.SkipWithError("the driver did not start streaming");
      host.end();
      return;
    }
    for (auto _ : state) {
      const double span = host.round();
      if (span < 0) {
        state.SkipWithError("a round did not complete");
        break;
      }
      state.SetIterationTime(span);
    }
    host.end();
    resyncs = rig.resyncs();
    reset_requests = rig.reset_requests();
  }
  host.times().set_counters(state, "switch", "memcpy");
  state.counters["resyncs"] = resyncs;
  state.counters["reset_requests"] = reset_requests;
}
BENCHMARK(SwitchWorkVsMemcpy)->ArgName("frames")->Arg(64)->Arg(goal_from_frames)->Arg(1024)->UseManualTime()->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
  scoped_machine machine;
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  bool measured = false;
  std::printf("\none buffer switch's data work / memcpy of its bytes, 2 + 2 channels at 48000 Hz (goal <= 4 from %d "
              "frames):\n",
              goal_from_frames);
  for (const auto& r : reporter.runs_of("SwitchWorkVsMemcpy", "ratio", "switch_ns", "memcpy_ns", "counted",
                                        "switched", "resyncs", "reset_requests")) {
    const int frames = std::atoi(r.args.substr(r.args.find(':') + 1).c_str());
    const bool goal_applies = frames >= goal_from_frames;
    std::printf("  %4d frames: %.2f (%s; %.0f ns vs %.0f ns; %.0f rounds counted, switched out %.0f%%, resyncs "
                "%.0f, reset requests %.0f)\n",
                frames, r["ratio"], goal_applies ? "goal <= 4" : "reported", r["switch_ns"], r["memcpy_ns"],
                r["counted"], r["switched"] * 100, r["resyncs"], r["reset_requests"]);
    if (!goal_applies) continue;
    measured = true;
    goals.measured_over(r.args + " <= 4 x memcpy, no drop-out", r["counted"],
                        r["ratio"] <= goal && r["reset_requests"] == 0);
  }
  if (!measured) goals.miss("run SwitchWorkVsMemcpy from 256 frames for the ratio");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
