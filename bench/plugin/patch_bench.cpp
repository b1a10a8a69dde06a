// Banks of 128 records of 20-item patches. BankLoadVsRead loads the bank
// against reading the same file and running the record CRC over its records;
// SlotStoreVsReplace stores one slot (check, lock, save) against writing the
// same bank bytes through the safe replacement. Each pair is measured
// alternately in one run; the program ends with the ratios against their
// goals: loading costs at most 1.3 times the read and CRC, storing a slot at
// most 1.5 times the replacement.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "common/safe_replace.h"
#include "plugin/core/graph/TypeLibBlob.h"
#include "plugin/core/patch/BankFile.h"
#include "plugin/core/patch/BankLib.h"
#include "plugin/core/patch/BlankAssignments.h"
#include "plugin/core/patch/Crc32.h"
#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/RecordBytes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 20;

// A record of a chain of 20 effects in series, all parameters set.
std::vector<std::uint8_t> patchRecord(int slot) {
  std::vector<std::uint8_t> graph;
  appendU32(graph, kItems);
  appendF32(graph, 0.5f);
  appendU32(graph, 24 * (kItems + 1));
  for (int r = 0; r <= kItems; ++r)
    for (std::int32_t v : {r == kItems ? -1 : r + 1, 0, 0, 0, 0, 0}) appendI32(graph, v);
  for (int i = 0; i < kItems; ++i) {
    appendU32(graph, 0);
    TypeLibBlobData blob;
    blob.name = "Effect" + std::to_string(i);
    for (std::size_t v = 0; v < blob.values.size(); ++v) blob.values[v] = static_cast<float>((slot + i + v) % 100) / 100.0f;
    appendTypeLibBlobData(blob, graph);
  }
  std::vector<std::uint8_t> assign;
  BlankAssignments::writeBlock(assign);
  std::vector<std::uint8_t> record;
  appendRecord(record, juce::String("Patch ") + juce::String(slot), slot % 3, assign, graph);
  return record;
}

class BankSetup {
public:
  BankSetup() {
    char pattern[] = "/tmp/yelt-patch-bench-XXXXXX";
    folder = mkdtemp(pattern);
    for (int slot = 0; slot < kBankSlots; ++slot) {
      content.records.emplace_back(patchRecord(slot));
      content.patchNames.add(juce::String("Patch ") + juce::String(slot));
    }
    bytes = bankBytes(content);
    path = folder / "bench.qvb";
    floorPath = folder / "floor.qvb";
    common::replace_file_safely(path, bytes.data(), bytes.size());
    file = juce::File(juce::String(path.string()));
  }
  ~BankSetup() { std::filesystem::remove_all(folder); }

  // Reads the file and checks every record's CRC: the floor of loading.
  std::uint32_t readAndCrc() const {
    const auto read = readFileBytes(file, kMaxBankFileSize);
    std::uint32_t sum = 0;
    std::size_t at = 4;
    for (int slot = 0; slot < kBankSlots; ++slot) {
      const std::uint32_t body = readU32(read->data() + at + 48);
      sum ^= computeCrc32(read->data() + at + kRecordHeaderSize, body);
      at += kRecordHeaderSize + body;
    }
    return sum;
  }

  std::filesystem::path folder, path, floorPath;
  juce::File file;
  BankContent content;
  std::vector<std::uint8_t> bytes;
};

BankSetup& setup() {
  static BankSetup shared;
  return shared;
}

void BankLoadVsRead(benchmark::State& state) {
  BankSetup& bank = setup();
  Clock::duration load{}, floor{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool valid = false;
    {
      // Freed inside the measure, as the floor frees its bytes.
      BankLib loaded(bank.file);
      valid = loaded.isValid();
    }
    benchmark::DoNotOptimize(valid);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(bank.readAndCrc());
    const auto t2 = Clock::now();
    load += t1 - t0;
    floor += t2 - t1;
    if (!valid) state.SkipWithError("the bank did not load");
  }
  const double loadNs = std::chrono::duration<double, std::nano>(load).count();
  const double floorNs = std::chrono::duration<double, std::nano>(floor).count();
  state.counters["load_us"] = loadNs / 1000.0 / static_cast<double>(state.iterations());
  state.counters["read_crc_us"] = floorNs / 1000.0 / static_cast<double>(state.iterations());
  state.counters["ratio"] = floorNs > 0 ? loadNs / floorNs : 0.0;
}

void SlotStoreVsReplace(benchmark::State& state) {
  BankSetup& bank = setup();
  BankLib loaded(bank.file);
  const std::vector<std::uint8_t> record = patchRecord(7);
  Clock::duration store{}, floor{};
  int slot = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool stored = loaded.setPatchRecord(slot, record.data(), record.size());
    const auto t1 = Clock::now();
    // Another file: replacing the bank itself would make every store read it again.
    common::replace_file_safely(bank.floorPath, bank.bytes.data(), bank.bytes.size());
    const auto t2 = Clock::now();
    store += t1 - t0;
    floor += t2 - t1;
    slot = (slot + 1) % kBankSlots;
    if (!stored) state.SkipWithError("the slot was not stored");
  }
  const double storeNs = std::chrono::duration<double, std::nano>(store).count();
  const double floorNs = std::chrono::duration<double, std::nano>(floor).count();
  state.counters["store_us"] = storeNs / 1000.0 / static_cast<double>(state.iterations());
  state.counters["replace_us"] = floorNs / 1000.0 / static_cast<double>(state.iterations());
  state.counters["ratio"] = floorNs > 0 ? storeNs / floorNs : 0.0;
}

}  // namespace

BENCHMARK(BankLoadVsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(SlotStoreVsReplace)->Unit(benchmark::kMicrosecond);

namespace {

struct Goal {
  const char* benchmark;
  const char* text;
  double limit;
};
constexpr Goal kGoals[] = {
    {"BankLoadVsRead", "bank load / read and CRC", 1.3},
    {"SlotStoreVsReplace", "slot store / safe replacement", 1.5},
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nbank sizes: %zu bytes, %d records of %d items\n", setup().bytes.size(), kBankSlots, kItems);
  bench_support::goal_tally goals;
  for (const Goal& goal : kGoals) {
    const auto runs = reporter.runs_of(goal.benchmark, "ratio");
    if (runs.empty()) {
      std::printf("  %s: not run\n", goal.text);
      goals.miss(std::string(goal.benchmark) + " not run");
      continue;
    }
    const double ratio = runs.back()["ratio"];
    std::printf("  %s: %.2f (goal <= %.1f)\n", goal.text, ratio, goal.limit);
    goals.measured(goal.text, ratio <= goal.limit);
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
