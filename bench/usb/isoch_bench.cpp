// The per-transfer work of an isochronous engine on stereo at 48000 Hz, for
// transfers of 1, 10 and 40 ms, against memcpy of as many bytes as each
// path reads and writes in the same transfer:
// - render fill: the mix buffer cleared, two 32-bit pins' frames added with
//   the saturating mix, the result packed for a 24-bit wire (reads both
//   pins' frames, writes the wire bytes);
// - capture path: the packets compacted, expanded from 24 bits, handed to a
//   32-bit pin and to a 16-bit pin (reads the wire bytes, writes both pins'
//   frames).
// The pins' frames stand as plain arrays here: the ring bookkeeping around
// them is per slot, not per sample. The program ends with the ratios at
// 10 ms against the goal (each at most 4 × its memcpy).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "usb/packet_size_pattern.h"
#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "usb/saturating_mix.h"
#include "usb/wire_conversion.h"

namespace {

constexpr std::uint32_t rate = 48000, channels = 2, wire_frame = 6, max_packet = 294;

struct Transfer {
  explicit Transfer(std::uint32_t ms)
      : packets(ms), frames(ms * rate / 1000), samples(frames * channels), pin_a(samples), pin_b(samples),
        mix(samples), wire(std::size_t{ms} * max_packet), lengths(ms), conversion(std::size_t{ms} * max_packet),
        expanded(samples), pin32(samples), pin16(samples) {
    for (std::uint32_t i = 0; i < samples; ++i) {
      pin_a[i] = static_cast<std::int32_t>(i * 2654435761u);
      pin_b[i] = static_cast<std::int32_t>(i * 40503u << 12);
    }
    for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<std::uint8_t>(i * 7);
    for (auto& length : lengths) length = rate / 1000 * wire_frame;
  }

  void render_fill() {
    std::memset(mix.data(), 0, samples * 4);
    usb::saturating_mix_add(mix.data(), pin_a.data(), samples);
    usb::saturating_mix_add(mix.data(), pin_b.data(), samples);
    usb::pack_for_wire(reinterpret_cast<std::uint8_t*>(mix.data()), samples, 3);
  }
  std::size_t render_bytes() const { return samples * 4 * 2 + std::size_t{frames} * wire_frame; }

  void capture_path() {
    const std::size_t bytes =
        usb::compact_packets(lengths.data(), packets, wire.data(), max_packet, wire_frame, conversion.data());
    const std::size_t count = bytes / 3;
    usb::expand_from_wire(conversion.data(), expanded.data(), count, 3);
    std::memcpy(pin32.data(), expanded.data(), count * 4);
    // The 16-bit pin takes the upper halves, packed as the 16-bit wire is.
    std::memcpy(pin16.data(), expanded.data(), count * 4);
    usb::pack_for_wire(reinterpret_cast<std::uint8_t*>(pin16.data()), count, 2);
  }
  std::size_t capture_bytes() const { return std::size_t{frames} * wire_frame + samples * 4 + samples * 2; }

  std::uint32_t packets, frames, samples;
  std::vector<std::int32_t> pin_a, pin_b, mix;
  std::vector<std::uint8_t> wire;
  std::vector<std::uint32_t> lengths;
  std::vector<std::uint8_t> conversion;
  std::vector<std::int32_t> expanded, pin32, pin16;
};

// One path and memcpy of its bytes alternately in one run, so the ratio
// compares like with like.
template <void (Transfer::*Path)(), std::size_t (Transfer::*Bytes)() const>
void PathVsMemcpy(benchmark::State& state) {
  Transfer transfer(static_cast<std::uint32_t>(state.range(0)));
  const std::size_t bytes = (transfer.*Bytes)();
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  bench_support::time_against_floor(
      state, [&] { (transfer.*Path)(); }, [&] { std::memcpy(to.data(), from.data(), bytes); })
      .set_counters(state, "path", "memcpy");
}

void RenderFill(benchmark::State& state) { PathVsMemcpy<&Transfer::render_fill, &Transfer::render_bytes>(state); }
void CapturePath(benchmark::State& state) { PathVsMemcpy<&Transfer::capture_path, &Transfer::capture_bytes>(state); }

}  // namespace

BENCHMARK(RenderFill)->Arg(1)->Arg(10)->Arg(40);
BENCHMARK(CapturePath)->Arg(1)->Arg(10)->Arg(40);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  int at10ms = 0;
  std::printf("\npath / memcpy of the same bytes (goal at 10 ms <= 4):\n");
  for (const char* path : {"RenderFill", "CapturePath"})
    for (const auto& r : reporter.runs_of(path, "ratio", "counted")) {
      std::printf("  %s %s ms: %.2f over %.0f counted iterations\n", path, r.args.c_str(), r["ratio"], r["counted"]);
      if (r.args != "10") continue;
      ++at10ms;
      goals.measured_over(path, r["counted"], r["ratio"] <= 4.0);
    }
  if (at10ms < 2) goals.miss("run RenderFill and CapturePath at 10 ms for the ratios");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
