// Cost per sample of the octave divider beside a bare cascade of its fourteen
// filter sections fed the same blocks, for steady input, several block
// lengths and a decay into silence. The cascade runs each block in
// flush-to-zero mode, entered and left as the effect must. Ends with the
// ratios that matter:
//   effect <= 1.5 x cascade at both rates for blocks of 64 and 1024 samples
//   and for blocks of changing lengths,
//   decay <= 1.2 x steady (flush-to-zero works).
// Blocks of one sample are printed without a goal: there the switch of the
// floating-point mode, which drains the processor's pipeline on entry and
// exit, outweighs the sample's work, and its cost depends on where the
// program's memory happens to lie.
// Each figure is the fastest of several runs, measured in CPU time: load from
// other programs only ever slows a run down, so the fastest run is the one
// closest to the work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "bench/support/goal_tally.h"
#include "modules/octave/octave.h"
#include "modules/octave/octave_filter_banks.h"
#include "platform/vst2/fp_state.h"

namespace {

VstIntPtr host(AEffect*, int opcode, int, VstIntPtr, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

constexpr int kRepetitions = 15;

// Block lengths by pattern number; the last splits blocks at MIDI events, so
// the length changes from block to block.
const std::vector<VstInt32>& blockPattern(std::int64_t pattern) {
  static const std::vector<std::vector<VstInt32>> patterns = {{1}, {64}, {1024}, {1, 17, 64, 200, 1024, 3, 511}};
  return patterns[static_cast<std::size_t>(pattern)];
}
const char* const kPatternNames[] = {"1", "64", "1024", "varying"};

// One second of plucks, 110 Hz re-plucked every half second.
std::vector<double> steadyInput(double rate) {
  auto half = common::pluckedTone(110.0, rate, 0.5);
  std::vector<double> signal = half;
  signal.insert(signal.end(), half.begin(), half.end());
  return signal;
}

// One second: a tone falling from 1e-280 to the smallest normal double, then
// digital silence. Inside the filters the decay reaches denormal values,
// which flush-to-zero turns into 0.
std::vector<double> decayInput(double rate) {
  std::vector<double> signal(static_cast<std::size_t>(rate), 0.0);
  for (std::size_t i = 0; i < signal.size() / 2; ++i) {
    const double t = static_cast<double>(i) / rate;
    signal[i] = 1e-280 * std::exp(-t * 124.0) * std::sin(2 * M_PI * 110.0 * t);  // 1e-307 at 0.5 s
  }
  return signal;
}

struct Feed {
  std::vector<double> signal;
  std::size_t position = 0;
  explicit Feed(std::vector<double> s) : signal(std::move(s)) {}
  // The next `n` samples, wrapping around.
  double* next(std::size_t n) {
    if (position + n > signal.size()) position = 0;
    double* p = signal.data() + position;
    position += n;
    return p;
  }
};

VstInt32 longestOf(const std::vector<VstInt32>& blocks) { return *std::max_element(blocks.begin(), blocks.end()); }

void count(benchmark::State& state, const std::vector<VstInt32>& blocks) {
  std::int64_t perIteration = 0;
  for (VstInt32 b : blocks) perIteration += b;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * perIteration);
  state.counters["samples"] = static_cast<double>(perIteration);
}

void runEffect(benchmark::State& state, std::vector<double> input) {
  const double rate = static_cast<double>(state.range(0));
  const auto& blocks = blockPattern(state.range(1));
  Octave effect(host);
  effect.setSampleRate(static_cast<float>(rate));
  effect.setBlockSize(longestOf(blocks));
  Feed feed(std::move(input));
  std::vector<double> out(static_cast<std::size_t>(longestOf(blocks)));
  for (auto _ : state) {
    for (VstInt32 n : blocks) {
      double* in = feed.next(static_cast<std::size_t>(n));
      double* o = out.data();
      effect.processDoubleReplacing(&in, &o, n);
      benchmark::DoNotOptimize(out.data());
    }
  }
  count(state, blocks);
  state.SetLabel(std::string(kPatternNames[state.range(1)]) + " samples");
}

void BM_Octave(benchmark::State& state) { runEffect(state, steadyInput(static_cast<double>(state.range(0)))); }
void BM_OctaveDecay(benchmark::State& state) { runEffect(state, decayInput(static_cast<double>(state.range(0)))); }

// The floor: the same fourteen filters in series, on the same blocks, each
// block in flush-to-zero mode.
void BM_Cascade(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto& blocks = blockPattern(state.range(1));
  std::vector<IIRFilter> filters;
  for (const FilterSettings& s : kInputBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kOneOctaveBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kTwoOctaveBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kOutputBank) filters.push_back(designedFilter(s, rate));
  Feed feed(steadyInput(rate));
  std::vector<double> out(static_cast<std::size_t>(longestOf(blocks)));
  for (auto _ : state) {
    for (VstInt32 n : blocks) {
      const double* in = feed.next(static_cast<std::size_t>(n));
      yelt::vst2::scoped_flush_to_zero flushToZero;
      for (VstInt32 i = 0; i < n; ++i) {
        double x = in[i];
        for (auto& f : filters) x = f.process(x);
        out[static_cast<std::size_t>(i)] = x;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  count(state, blocks);
  state.SetLabel(std::string(kPatternNames[state.range(1)]) + " samples");
}

void ratesAndBlocks(benchmark::internal::Benchmark* b) {
  for (int rate : {44100, 96000})
    for (int pattern = 0; pattern < 4; ++pattern) b->Args({rate, pattern});
  b->Repetitions(kRepetitions)->MinTime(0.05);
}

BENCHMARK(BM_Octave)->Apply(ratesAndBlocks);
BENCHMARK(BM_OctaveDecay)->Apply(ratesAndBlocks);
BENCHMARK(BM_Cascade)->Apply(ratesAndBlocks);

// Keeps the fastest CPU time per sample of every benchmark for the ratios;
// prints only the repetitions' summaries.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      auto samples = run.counters.find("samples");
      if (run.run_type == Run::RT_Iteration && samples != run.counters.end() && samples->second.value > 0) {
        const double perSample = run.GetAdjustedCPUTime() / samples->second.value;
        auto [entry, added] = fastest.emplace(run.run_name.function_name + "/" + run.run_name.args, perSample);
        if (!added) entry->second = std::min(entry->second, perSample);
      }
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  std::map<std::string, double> fastest;  // ns per sample by "function/args"
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  bench_support::goal_tally goals;
  std::printf("\nratios of the fastest runs in CPU time (goal):\n");
  auto& t = reporter.fastest;
  for (const char* rate : {"44100", "96000"}) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      const std::string key = std::string("/") + rate + "/" + std::to_string(pattern);
      if (!t.count("BM_Octave" + key) || !t.count("BM_Cascade" + key) || !t.count("BM_OctaveDecay" + key)) continue;
      const double effect = t["BM_Octave" + key] / t["BM_Cascade" + key];
      const double decay = t["BM_OctaveDecay" + key] / t["BM_Octave" + key];
      const bool withGoal = blockPattern(pattern).size() > 1 || blockPattern(pattern)[0] > 1;
      std::printf("  %s Hz, %7s samples: effect/cascade %.2f (%s), decay/steady %.2f (<= 1.2)\n", rate,
                  kPatternNames[pattern], effect, withGoal ? "<= 1.5" : "no goal", decay);
      goals.measured(std::string(rate) + " Hz " + kPatternNames[pattern] + " samples",
                     (!withGoal || effect <= 1.5) && decay <= 1.2);
    }
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
