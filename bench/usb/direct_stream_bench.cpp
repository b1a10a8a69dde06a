// The direct-stream clients' share of one 10 ms transfer at 48000 Hz: an
// 8-channel output engine adds the eight output buffers of one client into
// its interleaved mix, an 8-channel input engine copies its capture into
// the eight input buffers of a second client of the same block, and both
// run the synchronisation update (the buffers are two transfers long, so
// every transfer crosses a half and both clients report it). Beside it,
// memcpy of as many bytes as that work reads and writes: the clients'
// buffers read and the output mix written, the capture read and the input
// buffers written. The program ends with the ratio against the goal (at
// most 6 × that memcpy).
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "common/direct_stream_records.h"
#include "platform/kernel/mapped_memory.h"
#include "usb/direct_client_block.h"
#include "usb/stream_engine.h"

namespace {

constexpr std::uint32_t rate = 48000, channels = 8, frames = rate / 100;

class bench_engine : public usb::stream_engine {
 public:
  explicit bench_engine(std::uint32_t direction) {
    format_ = {usb::format_kind_pcm, direction, 32, 24, rate, channels, 0x4, 0x4};
  }
  std::uint32_t filter_kind() const override { return usb::filter_kind_wave_out; }
  void fill_device_info(common::device_info&) const override {}
  std::uint32_t rate_mask() const override { return format_.rate_mask; }
  std::uint32_t current_rate() const override { return format_.rate; }
  bool is_isochronous_audio() const override { return true; }
  common::nt_status apply_format(const usb::format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override { return usb::engine_kind_isochronous; }
  std::uint32_t frames_per_transfer() const override { return frames; }
  common::nt_status start() override { return common::status_success; }
  void stop() override {}
  common::nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }

  // One transfer with its synchronisation update, as the isochronous engine runs it.
  void transfer(std::int32_t* mix, std::int64_t end_time) {
    platform::kernel::spin_lock_guard guard(engine_lock());
    bool flip = false;
    if (format_.direction == usb::format_direction_output)
      render_mix(mix, frames, flip);
    else
      capture_distribution(mix, frames, flip);
    std::int64_t restart = 0;
    if (flip) direct_clients().synchronisation_update(*this, end_time, restart);
  }
};

struct Clients {
  Clients() : mix(std::size_t{frames} * channels), capture(std::size_t{frames} * channels) {
    block = usb::DirectClientBlock::create(1, {common::sync_mode_polling, 0, 0}, nullptr);
    block->add_client(1, entries[0]);
    block->add_client(2, entries[1]);
    std::uint32_t address = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      out.allocate_channel_buffer(1, c, 2 * frames * 4, address);
      auto* samples = static_cast<std::int32_t*>(platform::kernel::user_pointer(address));
      for (std::uint32_t i = 0; i < 2 * frames; ++i) samples[i] = static_cast<std::int32_t>((i + c) * 2654435761u) >> 2;
      in.allocate_channel_buffer(2, c, 2 * frames * 4, address);
    }
    out.attach_direct_client(1, block, entries[0]);
    in.attach_direct_client(2, block, entries[1]);
    for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<std::int32_t>(i * 40503u << 8);
    static_cast<common::stream_sync_block*>(platform::kernel::user_pointer(block->page_address()))->running = 1;
  }
  ~Clients() {
    out.detach_direct_client(1);
    in.detach_direct_client(2);
    block->remove_client(entries[0]);
    block->remove_client(entries[1]);
    usb::DirectClientBlock::destroy(block);
  }

  void run() {
    end_time += 100000;
    std::memset(mix.data(), 0, mix.size() * 4);
    out.transfer(mix.data(), end_time);
    in.transfer(capture.data(), end_time);
  }
  // Output: the buffers read, the mix written; input: the capture read, the buffers written.
  static std::size_t bytes() { return std::size_t{4} * frames * channels * 4; }

  bench_engine out{usb::format_direction_output}, in{usb::format_direction_input};
  usb::DirectClientBlock* block = nullptr;
  std::uint32_t entries[2] = {};
  std::vector<std::int32_t> mix, capture;
  std::int64_t end_time = 0;
};

void DirectStreamVsMemcpy(benchmark::State& state) {
  Clients clients;
  const std::size_t bytes = Clients::bytes();
  std::vector<std::uint8_t> from(bytes, 1), to(bytes);
  const bench_support::paired_times times = bench_support::time_against_floor(
      state, [&] { clients.run(); }, [&] { std::memcpy(to.data(), from.data(), bytes); });
  times.set_counters(state, "path", "memcpy");
  const auto* page = static_cast<const common::stream_sync_block*>(platform::kernel::user_pointer(clients.block->page_address()));
  const double iterations = static_cast<double>(state.iterations());
  // Every transfer crosses a half: the block flips each time.
  state.counters["flips_per_transfer"] = page->flip_counter / iterations;
}

}  // namespace

BENCHMARK(DirectStreamVsMemcpy);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  bool measured = false;
  std::printf("\ndirect-stream mix and copy / memcpy of the same bytes (goal <= 6):\n");
  for (const auto& r : reporter.runs_of("DirectStreamVsMemcpy", "ratio", "counted", "flips_per_transfer")) {
    std::printf("  10 ms, 8 + 8 channels, two clients: %.2f over %.0f counted iterations (block flips per transfer "
                "%.2f)\n",
                r["ratio"], r["counted"], r["flips_per_transfer"]);
    measured = true;
    goals.measured_over("DirectStreamVsMemcpy", r["counted"], r["ratio"] <= 6.0);
  }
  if (!measured) goals.miss("run DirectStreamVsMemcpy for the ratio");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
