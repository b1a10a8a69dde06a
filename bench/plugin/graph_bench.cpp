// Ten Octave items in series in a stereo graph (so the graph adds its two
// converters) against the same modules called directly in the same order.
// GraphVsDirect reports both costs from one run and their ratio; every
// graph benchmark also counts allocations made while processing. The
// program ends with the ratios against their goal: the graph costs at most
// 1.2 times the direct calls and allocates nothing while processing.
#include <cstdio>
#include <string>
#include <vector>
#include <cmath>
#include <filesystem>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "tests/support/allocation_counter.h"
#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/FxInstance.h"
#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/SharedProcessing.h"

namespace {

// An even count leaves the direct path's ping-pong result in buffer a, which is what lastIn picks.
constexpr int kItems = 10;
constexpr double kRate = 44100.0;
// Size of the direct path's scratch buffers, so no benchmark block may exceed it; the largest
// argument, 512, equals it.
constexpr int kMaxBlock = 512;

// A resources folder with the modules the graph needs, and the loader.
class Modules {
public:
  Modules() {
    // mkdtemp replaces the XXXXXX and creates the folder, so separate runs each get a folder of
    // their own.
    char pattern[] = "/tmp/yelt-graph-bench-XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::copy_file(YELT_OCTAVE_MODULE, folder / "Octave.so");
    for (const char* name : {"mn2ste", "ste2mn"})
      std::filesystem::copy_file(std::filesystem::path(YELT_TEST_MODULES_DIR) / (std::string(name) + ".so"),
                                 folder / (std::string(name) + ".so"));
    loader = std::make_unique<DspLoader>(folder);
    // Waits for the scan so the modules can be looked up as soon as construction returns.
    loader->waitForScan();
    setProcessDspLoader(loader.get());
  }
  // Unregisters the loader before destroying it, then removes the folder once nothing refers to
  // it.
  ~Modules() {
    setProcessDspLoader(nullptr);
    loader.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<DspLoader> loader;
};

struct Signal {
  explicit Signal(int n) : left(static_cast<std::size_t>(n)), right(left) {
    // Both channels carry the same sum of two sines, whose peak magnitude is at most 0.4.
    for (int i = 0; i < n; ++i) left[i] = right[i] = 0.3 * std::sin(i * 0.0314) + 0.1 * std::sin(i * 0.0927);
  }
  std::vector<double> left, right;
};

class GraphSetup {
public:
  explicit GraphSetup(int block) {
    // The shared rate and block size are set before any item is inserted, and the graph's own
    // values are set after.
    setSharedSampleRate(kRate);
    setSharedBlockSize(block);
    for (int i = 0; i < kItems; ++i) graph.insertItem(i, new TypeLib("Octave", nullptr, true, false));
    graph.setBlockSize(block);
    graph.setSampleRate(kRate);
  }
  void process(Signal& in, std::vector<double>& outL, std::vector<double>& outR, int n) {
    double* inputs[2] = {in.left.data(), in.right.data()};
    double* outputs[2] = {outL.data(), outR.data()};
    graph.process(inputs, outputs, n);
  }
  NetList graph;
};

// The converters and modules, called in the graph's order.
class DirectSetup {
public:
  // Twelve modules are looked up: two converters and one Octave per item. The destructor closes
  // all twelve through all().
  DirectSetup(DspLoader& loader, int block) {
    toMono = loader.findModule("ste2mn");
    toStereo = loader.findModule("mn2ste");
    for (int i = 0; i < kItems; ++i) effects[i] = loader.findModule("Octave");
    for (Y_TypeBase* e : all()) {
      e->setBlockSize(block);
      e->setSampleRate(static_cast<float>(kRate));
    }
  }
  ~DirectSetup() {
    for (Y_TypeBase* e : all()) FxInstance::closeEffect(e);
  }
  void process(Signal& in, std::vector<double>& outL, std::vector<double>& outR, int n) {
    // Modules take five input and four output pointers. Every slot the chain does not use points
    // at spare, one shared scratch buffer.
    double* stereoIn[5] = {in.left.data(), in.right.data(), spare.data(), spare.data(), spare.data()};
    double* monoOut[4] = {a.data(), spare.data(), spare.data(), spare.data()};
    toMono->processDoubleReplacing(stereoIn, monoOut, n);
    for (int i = 0; i < kItems; ++i) {
      // Items alternate between a and b. Item 0 reads a and writes b, item 1 reads b and writes a,
      // and so on, so with ten items item 9 leaves its result in a.
      double* from = i % 2 == 0 ? a.data() : b.data();
      double* to = i % 2 == 0 ? b.data() : a.data();
      double* ins[5] = {from, spare.data(), spare.data(), spare.data(), spare.data()};
      double* outs[4] = {to, spare.data(), spare.data(), spare.data()};
      effects[i]->processDoubleReplacing(ins, outs, n);
    }
    double* lastIn[5] = {kItems % 2 == 0 ? a.data() : b.data(), spare.data(), spare.data(), spare.data(), spare.data()};
    double* stereoOut[4] = {outL.data(), outR.data(), spare.data(), spare.data()};
    toStereo->processDoubleReplacing(lastIn, stereoOut, n);
  }

private:
  // The ten effects followed by the two converters: one list so setup and teardown treat all
  // modules alike.
  std::vector<Y_TypeBase*> all() {
    std::vector<Y_TypeBase*> list(effects, effects + kItems);
    list.push_back(toMono);
    list.push_back(toStereo);
    return list;
  }
  Y_TypeBase* toMono = nullptr;
  Y_TypeBase* toStereo = nullptr;
  Y_TypeBase* effects[kItems] = {};
  // b and spare copy a's initial value, so each starts as 512 zeros.
  std::vector<double> a = std::vector<double>(kMaxBlock), b = a, spare = a;
};

// Created on the first call and kept until program exit, so every benchmark shares one folder and
// one loader.
Modules& modules() {
  static Modules shared;
  return shared;
}

void GraphProcessing(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  // Registers the loader before GraphSetup inserts its items.
  modules();
  GraphSetup setup(block);
  Signal in(block);
  std::vector<double> outL(block), outR(block);
  // Counting starts after setup, so only allocations made inside the timed loop are reported.
  allocation_counter::start();
  for (auto _ : state) {
    setup.process(in, outL, outR, block);
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["allocations"] = static_cast<double>(allocation_counter::stop());
  // Items are samples, so the reported rate is in samples per second.
  state.SetItemsProcessed(state.iterations() * block);
}

void DirectCalls(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  DirectSetup setup(*modules().loader, block);
  Signal in(block);
  std::vector<double> outL(block), outR(block);
  for (auto _ : state) {
    setup.process(in, outL, outR, block);
    benchmark::DoNotOptimize(outL.data());
  }
  state.SetItemsProcessed(state.iterations() * block);
}

// Both paths alternately in one run, so that the ratio compares like with like.
void GraphVsDirect(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  GraphSetup graph(block);
  DirectSetup direct(*modules().loader, block);
  Signal in(block);
  std::vector<double> outL(block), outR(block);
  // Accumulates over every stop hook, so the goal needs the sum over all counted graph calls to be
  // zero.
  long allocations = 0;
  bench_support::time_against_floor(
      state,
      [&] {
        graph.process(in, outL, outR, block);
        benchmark::DoNotOptimize(outL.data());
      },
      [&] {
        direct.process(in, outL, outR, block);
        benchmark::DoNotOptimize(outL.data());
      },
      [] { allocation_counter::start(); }, [&] { allocations += allocation_counter::stop(); })
      .set_counters(state, "graph", "direct");
  state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace

BENCHMARK(GraphProcessing)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(DirectCalls)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(GraphVsDirect)->Arg(32)->Arg(64)->Arg(512);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  std::printf("\ngraph / direct calls (goal <= 1.2, no allocation):\n");
  const auto runs = reporter.runs_of("GraphVsDirect", "ratio", "counted", "allocations");
  for (const auto& r : runs) {
    std::printf("  %s samples: %.2f over %.0f counted iterations, %.0f allocations\n", r.args.c_str(), r["ratio"],
                r["counted"], r["allocations"]);
    // A case passes only when the ratio is at most 1.2 and no allocation was counted. Each result
    // is recorded together with its counted iterations.
    goals.measured_over(r.args + " samples", r["counted"], r["ratio"] <= 1.2 && r["allocations"] == 0);
  }
  // A filtered run that skips GraphVsDirect records a miss instead of an empty pass.
  if (runs.empty()) goals.miss("GraphVsDirect not run");
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
