// The isochronous engine's own per-transfer work on stereo at 48000 Hz over
// a 24-bit wire, for transfers of 1, 10 and 40 ms, against memcpy of as
// many bytes as each path reads and writes in the same transfer:
// - render fill: the engine's packets set from its pattern, the mix buffer
//   cleared, two running 32-bit pins mixed from their rings, the result
//   packed for the wire (reads both pins' frames, writes the wire bytes);
// - capture path: the received packets compacted and expanded from 24
//   bits, the capture distribution to a running 32-bit and a 16-bit pin's
//   rings (reads the wire bytes, writes both pins' frames).
// The pins' rings are filled (render) or emptied (capture) between the
// timed runs, as the pins' process does; the received packets are put back
// in the slot, since the capture path expands them in place. The program
// ends with the ratios at 10 ms against the goal (each at most 4 × its
// memcpy).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "common/sample_rates.h"
#include "tests/usb/isoch_transfer_fixture.h"

namespace {

using usb_test::transfer_engine;

constexpr std::uint32_t rate = 48000, channels = 2, wire_frame = 6, max_packet = 294;

usb::format_record wire_format(std::uint32_t direction) {
  return {usb::format_kind_pcm, direction, 24, 24, rate, channels, common::rate_bit_48000, common::sample_format_24_packed};
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "set-up failed: %s\n", what);
  std::abort();
}

// One engine of a direction with its two pins, streaming transfers of `ms`.
struct Transfer {
  Transfer(std::uint32_t direction, std::uint32_t ms)
      : frames(ms * rate / 1000), samples(frames * channels), engine(services, wire_format(direction), max_packet) {
    services.live.set(usb::usb_param_isoch_packets_per_descriptor, ms);
    if (engine.prepare_transfers() != common::status_success) fail("the engine's slots");
    const bool output = direction == usb::format_direction_output;
    usb::lock_scope mutex(services.mutex);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t bits = output || i == 0 ? 32 : 16;
      const usb::format_record pin{usb::format_kind_pcm, direction, bits, output ? 24 : bits, rate, channels, 0, 0};
      if (engine.add_pin_stream(&pins[i], nullptr, pin, 1) != common::status_success ||
          engine.start_pin_stream(&pins[i]) != common::status_success)
        fail("a pin stream");
    }
  }

  usb::PinStream& stream(int i) {
    usb::PinStream* s = engine.find_pin_stream(&pins[i]);
    if (!s) fail("a pin stream");
    return *s;
  }

  std::uint32_t frames, samples;
  usb_test::engine_services services;
  transfer_engine engine;
  usb_test::token_pin pins[2];
};

struct Render : Transfer {
  explicit Render(std::uint32_t ms) : Transfer(usb::format_direction_output, ms), frame(samples * 4) {
    for (std::uint32_t i = 0; i < samples; ++i) {
      const auto a = static_cast<std::uint32_t>(i * 2654435761u), b = static_cast<std::uint32_t>(i * 40503u << 12);
      std::memcpy(&frame[i * 4], i % 2 ? &a : &b, 4);
    }
  }
  // Each pin has one transfer's frames waiting, as its process leaves them.
  void queue_frames() {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    for (int i = 0; i < 2; ++i) {
      usb::pin_ring& ring = stream(i).ring;
      ring.clear();
      usb::ring_slot* slot = ring.producer_slot(static_cast<std::uint32_t>(frame.size()));
      if (!slot) fail("a ring slot");
      std::memcpy(slot->buffer, frame.data(), frame.size());
      slot->length = static_cast<std::uint32_t>(frame.size());
      ring.commit_produced();
    }
  }
  void run() {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    sent = engine.render_fill(engine.transfer_slot(0));
  }
  std::size_t bytes() const { return samples * 4 * 2 + std::size_t{frames} * wire_frame; }

  std::vector<std::uint8_t> frame;
  std::uint32_t sent = 0;
};

struct Capture : Transfer {
  explicit Capture(std::uint32_t ms)
      : Transfer(usb::format_direction_input, ms), packets(ms), wire(std::size_t{ms} * max_packet),
        lengths(ms, rate / 1000 * wire_frame), statuses(ms, 0) {
    for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<std::uint8_t>(i * 7);
  }
  // The packets as the bus left them, and room in both pins' rings.
  void receive() {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    transfer_engine::receive(engine.transfer_slot(0), packets, lengths.data(), statuses.data(), max_packet, wire.data());
    for (int i = 0; i < 2; ++i) stream(i).ring.clear();
  }
  void run() {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    engine.capture_path(engine.transfer_slot(0));
  }
  // Both pins got the transfer's frames.
  bool delivered() {
    platform::kernel::spin_lock_guard guard(engine.engine_lock());
    for (int i = 0; i < 2; ++i) {
      const usb::ring_slot* slot = stream(i).ring.consumer_slot();
      if (!slot || slot->length != samples * (i == 0 ? 4u : 2u)) return false;
    }
    return true;
  }
  std::size_t bytes() const { return std::size_t{frames} * wire_frame + samples * 4 + samples * 2; }

  std::uint32_t packets;
  std::vector<std::uint8_t> wire;
  std::vector<std::uint32_t> lengths, statuses;
};

// The engine's path and memcpy of its bytes alternately in one run, so the
// ratio compares like with like; `before` (untimed) sets up each transfer.
template <typename Path>
void PathVsMemcpy(benchmark::State& state, Path& path, void (Path::*before)(), bool (*check)(Path&)) {
  const std::size_t bytes = path.bytes();
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  bench_support::time_against_floor(
      state, [&] { path.run(); }, [&] { std::memcpy(to.data(), from.data(), bytes); }, [&] { (path.*before)(); })
      .set_counters(state, "path", "memcpy");
  state.counters["moved"] = check(path) ? 1 : 0;
}

void RenderFill(benchmark::State& state) {
  Render render(static_cast<std::uint32_t>(state.range(0)));
  PathVsMemcpy(state, render, &Render::queue_frames,
               +[](Render& r) { return r.sent == r.frames * wire_frame; });
}

void CapturePath(benchmark::State& state) {
  Capture capture(static_cast<std::uint32_t>(state.range(0)));
  PathVsMemcpy(state, capture, &Capture::receive, +[](Capture& c) { return c.delivered(); });
}

}  // namespace

BENCHMARK(RenderFill)->Arg(1)->Arg(10)->Arg(40);
BENCHMARK(CapturePath)->Arg(1)->Arg(10)->Arg(40);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  int at10ms = 0;
  std::printf("\nengine path / memcpy of the same bytes (goal at 10 ms <= 4):\n");
  for (const char* path : {"RenderFill", "CapturePath"})
    for (const auto& r : reporter.runs_of(path, "ratio", "counted", "moved")) {
      const bool moved = r["moved"] == 1;
      std::printf("  %s %s ms: %.2f over %.0f counted iterations%s\n", path, r.args.c_str(), r["ratio"],
                  r["counted"], moved ? "" : " (the transfer did not move the pins' samples)");
      if (r.args != "10") continue;
      ++at10ms;
      goals.measured_over(path, r["counted"], moved && r["ratio"] <= 4.0);
    }
  if (at10ms < 2) goals.miss("run RenderFill and CapturePath at 10 ms for the ratios");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
