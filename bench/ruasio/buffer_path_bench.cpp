// A half's way from the kernel to the host, in real time: the kernel's
// block flips (the page written, the engine's event set through the
// kernel's reference to it) and the driver's buffer-switch thread wakes,
// takes the half through the engine's wait path, fills the time record and
// calls the host, whose bufferSwitch entry ends the span. Beside it, the
// bare wake: an event set through the same kind of kernel reference, and a
// thread of the same priority waiting on it as the engine does. Bare
// rounds and path rounds alternate in one run. Goal: median span at most
// 1.5 x the median bare wake in event mode; polling mode (the engine tests
// the ready count between 1 ms pauses) is reported beside it. The output
// ends with the ratios and a last line "goals met" or "goals NOT met: ...".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ruasio/stream_rig.h"
#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/core/thread.h"
#include "platform/kernel/user_event.h"
#include "platform/objects/objects.h"

namespace {

using namespace ruasio_bench;
namespace obj = platform::objects;

constexpr double goal = 1.5;
constexpr std::int32_t frames = 256;
// A round starts once its waiter has slept a while, as between halves.
constexpr auto settle = std::chrono::microseconds(100);
constexpr auto give_up = std::chrono::seconds(2);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The moment a waiter woke, published once per round.
struct wake_mark {
  std::atomic<std::uint64_t> count{0};
  bench_clock::time_point at{};

  void publish(bench_clock::time_point when) {
    at = when;
    count.fetch_add(1, std::memory_order_release);
  }
  // Waits for the next mark after seen; false when none comes.
  bool wait_past(std::uint64_t seen) const {
    const auto deadline = bench_clock::now() + give_up;
    while (count.load(std::memory_order_acquire) == seen)
      if (bench_clock::now() > deadline) return false;
      else std::this_thread::yield();
    return true;
  }
};

// Waits until a thread waits on the event, then lets it sleep a little.
bool settle_waiter(platform::handle event) {
  const auto deadline = bench_clock::now() + give_up;
  while (obj::waiter_count(event) == 0)
    if (bench_clock::now() > deadline) return false;
    else std::this_thread::yield();
  std::this_thread::sleep_for(settle);
  return true;
}

// A thread waiting on an unnamed event as the engine does (auto-reset,
// 50 ms attempts), set through the kernel's kind of reference.
class bare_waiter {
 public:
  bare_waiter() {
    obj::create_event("", obj::event_reset::automatic, false, event_);
    platform::kernel::reference_user_event(platform::current_process(), event_, kernel_reference_);
    thread_.start("bare waiter", [this] { run(); }, platform::thread_priority::time_critical);
  }
  ~bare_waiter() {
    stop_.store(true);
    if (kernel_reference_) kernel_reference_->set();
    thread_.wait_for_end(platform::infinite_ms);
    platform::close_handle(event_);
  }
  bool ok() const { return kernel_reference_ != nullptr; }

  // One round: answers the wake time in seconds, or a negative value.
  double round() {
    if (!settle_waiter(event_)) return -1;
    const std::uint64_t seen = woke_.count.load(std::memory_order_acquire);
    const auto set_at = bench_clock::now();
    kernel_reference_->set();
    if (!woke_.wait_past(seen)) return -1;
    return std::chrono::duration<double>(woke_.at - set_at).count();
  }

 private:
  void run() {
    while (!stop_.load()) {
      if (obj::wait_one(event_, 50) != platform::wait_signalled_0) continue;
      const auto at = bench_clock::now();
      if (!stop_.load()) woke_.publish(at);
    }
  }

  platform::handle event_ = 0;
  std::shared_ptr<platform::kernel::user_event> kernel_reference_;
  wake_mark woke_;
  std::atomic<bool> stop_{false};
  platform::thread thread_;
};

// Arg: the sync mode.
void KernelFlipToBufferSwitch(benchmark::State& state) {
  const auto mode = static_cast<std::uint32_t>(state.range(0));
  wake_mark entered;
  std::atomic<bool> expecting{false};
  stream_rig rig(frames, mode, [&](ASIOTime*, std::int32_t) {
    const auto at = bench_clock::now();
    if (expecting.exchange(false)) entered.publish(at);
  });
  bare_waiter bare;
  if (!rig.ok() || !bare.ok()) {
    state.SkipWithError("the driver did not start streaming");
    return;
  }
  // A half the kernel counted before the start is taken first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<double> spans, wakes;
  for (auto _ : state) {
    const double wake = bare.round();
    if (!settle_waiter(rig.engine_event())) {
      state.SkipWithError("the buffer-switch thread does not wait");
      return;
    }
    const std::uint64_t seen = entered.count.load(std::memory_order_acquire);
    expecting.store(true);
    bench_clock::time_point flipped_at;
    if (wake < 0 || !rig.kernel().flip(&flipped_at) || !entered.wait_past(seen)) {
      state.SkipWithError("a round did not complete");
      return;
    }
    const double span = std::chrono::duration<double>(entered.at - flipped_at).count();
    state.SetIterationTime(span);
    spans.push_back(span);
    wakes.push_back(wake);
  }
  const double span = median(spans), wake = median(wakes);
  state.counters["span_us"] = span * 1e6;
  state.counters["wake_us"] = wake * 1e6;
  state.counters["ratio"] = wake > 0 ? span / wake : 0.0;
  state.counters["resyncs"] = rig.resyncs();
  state.counters["reset_requests"] = rig.reset_requests();
}
BENCHMARK(KernelFlipToBufferSwitch)
    ->ArgName("sync_mode")
    ->Arg(common::sync_mode_event)
    ->Arg(common::sync_mode_polling)
    ->UseManualTime()
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  scoped_machine machine;
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  bool measured = false;
  std::printf("\nkernel flip to bufferSwitch entry / bare event wake (medians):\n");
  for (const auto& r : reporter.runs_of("KernelFlipToBufferSwitch", "ratio", "span_us", "wake_us", "resyncs",
                                        "reset_requests")) {
    const bool event_mode = r.args == "sync_mode:1";
    std::printf("  %s: %.2f (%s; %.1f us vs %.1f us; resyncs %.0f, reset requests %.0f)\n",
                event_mode ? "event mode" : "polling mode", r["ratio"], event_mode ? "goal <= 1.5" : "reported",
                r["span_us"], r["wake_us"], r["resyncs"], r["reset_requests"]);
    if (!event_mode) continue;
    measured = true;
    goals.measured("event-mode buffer path <= 1.5 x bare wake, no drop-out",
                   r["ratio"] <= goal && r["reset_requests"] == 0);
  }
  if (!measured) goals.miss("run KernelFlipToBufferSwitch/sync_mode:1 for the ratio");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
