// The in-driver client's hooks on one 10 ms stereo transfer at 48000 Hz with
// the monitor active (capture hook, then render hook), in the gated mono
// mode 0 and the stereo mode 1, against memcpy of as many bytes as the hooks
// read and write in that transfer: the captured frames read (and in mode 0
// written back), the ring written, read and cleared, the output frames read
// and written. The program ends with both ratios against the goal (each at
// most 10 × its memcpy).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "common/package_constants.h"
#include "tests/usb/engine_fixture.h"
#include "usb/device_client_plugin.h"

namespace {

constexpr std::uint32_t frames = 480;
constexpr std::size_t transfer_bytes = std::size_t{frames} * 2 * sizeof(std::int32_t);

struct null_sender : usb::client_message_sender {
  bool send(const std::uint8_t*, std::uint32_t) override { return true; }
};

void HooksVsMemcpy(benchmark::State& state) {
  const auto mode_index = static_cast<std::uint8_t>(state.range(0) == 0 ? 3 : 0);
  null_sender sender;
  usb::DeviceClientPlugin client(sender);
  client.init(common::driver_id_string);
  client.configure(usb::client_config_max_descriptors, 8);
  const std::uint8_t report[] = {0xF0, common::midi_manufacturer_byte, 0x7F, 0x48, 0x7C, mode_index, 0x00, 127, 0xF7};
  client.sysex_in(report, sizeof report);
  usb_test::engine_services services;
  usb_test::ten_ms_engine output{services, usb_test::pcm(usb::format_direction_output, 2, 32, 24)};
  usb_test::ten_ms_engine input{services, usb_test::pcm(usb::format_direction_input, 2, 32, 24)};
  client.stream_start(input, usb::format_direction_input, 48000, 32, 2);
  client.stream_start(output, usb::format_direction_output, 48000, 32, 2);

  // A guitar-like input: a decaying 110 Hz tone on the left, quieter noise on the right.
  std::vector<std::int32_t> source(2 * frames), captured(2 * frames), out(2 * frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    source[2 * i] = static_cast<std::int32_t>(0x20000000 * std::sin(i * 2 * M_PI * 110 / 48000));
    source[2 * i + 1] = static_cast<std::int32_t>((i * 2654435761u) >> 6) - 0x2000000;
  }
  // The first transfers tell the monitor both block lengths and build its ring.
  for (int i = 0; i < 4; ++i) {
    std::memcpy(captured.data(), source.data(), transfer_bytes);
    client.capture_hook(input, captured.data(), frames);
    client.render_hook(output, out.data(), frames);
  }
  if (!client.monitor().ring_valid()) {
    state.SkipWithError("the monitor's ring was not built");
    return;
  }
  const std::size_t copied = transfer_bytes * (state.range(0) == 0 ? 7 : 6) / 2;
  std::vector<std::uint8_t> from(copied, 1), to(copied);
  bench_support::time_against_floor(
      state,
      [&] {
        client.capture_hook(input, captured.data(), frames);
        client.render_hook(output, out.data(), frames);
      },
      [&] { std::memcpy(to.data(), from.data(), copied); },
      [&] {
        std::memcpy(captured.data(), source.data(), transfer_bytes);
        std::memset(out.data(), 0, transfer_bytes);
      })
      .set_counters(state, "hooks", "memcpy");
}

}  // namespace

BENCHMARK(HooksVsMemcpy)->Arg(0)->Arg(1)->ArgName("mode");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  const auto runs = reporter.runs_of("HooksVsMemcpy", "ratio", "counted");
  std::printf("\nclient hooks / memcpy of the same bytes, 10 ms at 48000 Hz (goal <= 10):\n");
  for (const auto& r : runs) {
    std::printf("  %s: %.2f over %.0f counted iterations\n", r.args.c_str(), r["ratio"], r["counted"]);
    goals.measured_over("hooks in " + r.args, r["counted"], r["ratio"] <= 10.0);
  }
  if (runs.size() < 2) goals.miss("run HooksVsMemcpy in modes 0 and 1 for the ratios");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
