// The registry with one key under the machine hive holding 10 to 10 000
// DWORD values, measured in one run:
// - a DWORD read at each size (the goal: the read at 10 000 values costs at
//   most 1.5 times the read at 10, so nothing grows with the registry);
// - a DWORD write against its floor, writing and syncing the registry file's
//   bytes once into a file in the same folder (the goal: at most twice that);
// - parsing the stored form at 1 000 and 10 000 values, per byte (the goal:
//   per byte at most 1.5 times as dear at the larger size, so parsing is
//   linear in the file's size).
// Reads and parsing are work of the processor and are compared by CPU time,
// which a busy machine disturbs less; writes wait for the disk and are
// compared by real time.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/core/machine_root.h"
#include "bench/support/goal_tally.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_file.h"
#include "platform/registry/registry_text.h"
#include "platform/registry/registry_tree.h"

namespace {

namespace reg = platform::registry;

std::string value_name(int i) { return "Value" + std::to_string(i); }

// A machine tree with one key, MACHINE\SOFTWARE\Bench, holding count DWORDs.
reg::registry_tree tree_with_values(int count) {
  reg::registry_tree tree;
  auto& machine = tree.add_subkey(tree.root, reg::machine_hive_name);
  auto& bench = tree.add_subkey(tree.add_subkey(machine, u"SOFTWARE"), u"Bench");
  for (int i = 0; i < count; ++i) {
    reg::registry_value* value = bench.add_value(reg::utf8_to_utf16(value_name(i)));
    value->type = reg::reg_dword;
    value->data = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0};
  }
  return tree;
}

// A fresh machine whose registry holds the key with count values, made
// current for the benchmark's life; the handle is open on the key.
class bench_machine {
 public:
  explicit bench_machine(int count) {
    char pattern[] = "/tmp/yelt-registry-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    platform::set_up_machine(root_);
    setenv(platform::machine_root_variable, root_.c_str(), 1);
    const auto bytes = reg::serialize_tree(tree_with_values(count));
    reg::replace_registry_file(bytes);
    file_size_ = bytes.size();
    platform::reg_open_key(platform::hkey_local_machine, "SOFTWARE\\Bench", reg::key_all_access, key_);
  }
  ~bench_machine() {
    platform::reg_close_key(key_);
    unsetenv(platform::machine_root_variable);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  platform::reg_key key() const { return key_; }
  std::size_t file_size() const { return file_size_; }
  std::filesystem::path folder() const { return root_ / "registry"; }

 private:
  std::filesystem::path root_;
  platform::reg_key key_ = 0;
  std::size_t file_size_ = 0;
};

void BM_ReadDword(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  bench_machine machine(count);
  const std::string name = value_name(count / 2);
  std::uint32_t value = 0;
  for (auto _ : state) {
    if (platform::reg_query_dword(machine.key(), name.c_str(), value) != reg::error_success) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}

void BM_WriteDword(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  bench_machine machine(count);
  const std::string name = value_name(count / 2);
  std::uint32_t next = 0;
  for (auto _ : state) {
    if (platform::reg_set_dword(machine.key(), name.c_str(), next++) != reg::error_success) {
      state.SkipWithError("write failed");
      break;
    }
  }
}

// The floor of a write while every write replaces the file: the file's bytes
// written and synced once, beside the registry file.
void BM_WriteFloor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  bench_machine machine(count);
  const std::vector<std::uint8_t> bytes(machine.file_size(), 0x5A);
  const auto path = machine.folder() / "floor.dat";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
      state.SkipWithError("floor write failed");
      if (fd >= 0) ::close(fd);
      break;
    }
    ::close(fd);
  }
}

void BM_Parse(benchmark::State& state) {
  const auto bytes = reg::serialize_tree(tree_with_values(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    reg::registry_tree tree;
    if (!reg::parse_tree(bytes.data(), bytes.size(), tree)) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(tree.next_serial);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Medians of repeated runs: single runs are too noisy on a busy machine.
void repeated(benchmark::internal::Benchmark* b) { b->Repetitions(5)->ReportAggregatesOnly(true); }

BENCHMARK(BM_ReadDword)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Apply(repeated);
BENCHMARK(BM_WriteDword)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(repeated);
BENCHMARK(BM_WriteFloor)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(repeated);
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(repeated);

// Keeps the median time of every benchmark (and per byte for parsing).
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const bool waits_for_disk = run.run_name.function_name.find("Write") != std::string::npos;
      const double time = waits_for_disk ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();  // one unit per pair
      median[name] = time;
      auto bytes = run.counters.find("bytes");
      if (bytes != run.counters.end() && bytes->second.value > 0) per_byte[name] = time / bytes->second.value;
    }
  }
  std::map<std::string, double> median;
  std::map<std::string, double> per_byte;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct goal {
    const char* what;
    const std::map<std::string, double>& times;
    const char* measured;
    const char* floor;
    double limit;
  };
  const goal goals[] = {
      {"read at 10000 values / read at 10", reporter.median, "BM_ReadDword/10000", "BM_ReadDword/10", 1.5},
      {"write / writing and syncing the file once (10000 values)", reporter.median, "BM_WriteDword/10000",
       "BM_WriteFloor/10000", 2.0},
      {"write / writing and syncing the file once (10 values)", reporter.median, "BM_WriteDword/10",
       "BM_WriteFloor/10", 2.0},
      {"parse per byte at 10000 values / at 1000", reporter.per_byte, "BM_Parse/10000", "BM_Parse/1000", 1.5},
  };
  bench_support::goal_tally tally;
  std::printf("\nratios (goal):\n");
  for (const goal& g : goals) {
    const auto measured = g.times.find(g.measured);
    const auto floor = g.times.find(g.floor);
    if (measured == g.times.end() || floor == g.times.end() || floor->second <= 0) {
      std::printf("  %s: not measured in this run\n", g.what);
      tally.miss(std::string(g.what) + " not measured");
      continue;
    }
    const double ratio = measured->second / floor->second;
    std::printf("  %s: %.2f (<= %.1f)\n", g.what, ratio, g.limit);
    tally.measured(g.what, ratio <= g.limit);
  }
  tally.print_last_line();
  benchmark::Shutdown();
  return 0;
}
