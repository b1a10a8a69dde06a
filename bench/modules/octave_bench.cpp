// Cost per sample of the octave divider beside a bare cascade of its fourteen
// filter sections, for steady input, varying block lengths and a decay into
// silence. Ends with the ratios that matter:
//   effect <= 2 x cascade, decay <= 1.2 x steady (flush-to-zero works).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "modules/octave/octave.h"
#include "modules/octave/octave_filter_banks.h"
#include "tools/modulehost/test_signals.h"

namespace {

VstIntPtr host(AEffect*, int opcode, int, VstIntPtr, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

// One second of plucks, 110 Hz re-plucked every half second.
std::vector<double> steadyInput(double rate) {
  auto half = yelt::modulehost::pluckedTone(110.0, rate, 0.5);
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
  std::vector<double> signal, out;
  std::size_t position = 0;
  explicit Feed(std::vector<double> s) : signal(std::move(s)), out(signal.size()) {}
  // The next `n` samples, wrapping around.
  double* next(std::size_t n) {
    if (position + n > signal.size()) position = 0;
    double* p = signal.data() + position;
    position += n;
    return p;
  }
};

void runEffect(benchmark::State& state, std::vector<double> input, const std::vector<VstInt32>& blocks) {
  const double rate = static_cast<double>(state.range(0));
  Octave effect(host);
  VstInt32 longest = 1;
  for (VstInt32 b : blocks) longest = std::max(longest, b);
  effect.setSampleRate(static_cast<float>(rate));
  effect.setBlockSize(longest);
  Feed feed(std::move(input));
  std::vector<double> out(static_cast<std::size_t>(longest));
  std::int64_t samples = 0;
  for (auto _ : state) {
    for (VstInt32 n : blocks) {
      double* in = feed.next(static_cast<std::size_t>(n));
      double* o = out.data();
      effect.processDoubleReplacing(&in, &o, n);
      samples += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(samples);
  std::int64_t perIteration = 0;
  for (VstInt32 b : blocks) perIteration += b;
  state.counters["samples"] = static_cast<double>(perIteration);
}

void BM_Octave(benchmark::State& state) {
  runEffect(state, steadyInput(static_cast<double>(state.range(0))), {static_cast<VstInt32>(state.range(1))});
}

void BM_OctaveDecay(benchmark::State& state) {
  runEffect(state, decayInput(static_cast<double>(state.range(0))), {static_cast<VstInt32>(state.range(1))});
}

// Blocks split at MIDI events: lengths change from block to block.
void BM_OctaveVaryingBlocks(benchmark::State& state) {
  runEffect(state, steadyInput(static_cast<double>(state.range(0))), {1, 17, 64, 200, 1024, 3, 511});
}

void BM_Cascade(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto n = static_cast<std::size_t>(state.range(1));
  std::vector<IIRFilter> filters;
  for (const FilterSettings& s : kInputBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kOneOctaveBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kTwoOctaveBank) filters.push_back(designedFilter(s, rate));
  for (const FilterSettings& s : kOutputBank) filters.push_back(designedFilter(s, rate));
  Feed feed(steadyInput(rate));
  std::vector<double> out(n);
  for (auto _ : state) {
    const double* in = feed.next(n);
    for (std::size_t i = 0; i < n; ++i) {
      double x = in[i];
      for (auto& f : filters) x = f.process(x);
      out[i] = x;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
  state.counters["samples"] = static_cast<double>(n);
}

void ratesAndBlocks(benchmark::internal::Benchmark* b) {
  for (int rate : {44100, 96000})
    for (int block : {1, 64, 1024}) b->Args({rate, block});
  b->Repetitions(7)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Octave)->Apply(ratesAndBlocks);
BENCHMARK(BM_OctaveDecay)->Apply(ratesAndBlocks);
BENCHMARK(BM_Cascade)->Apply(ratesAndBlocks);
BENCHMARK(BM_OctaveVaryingBlocks)->Arg(44100)->Arg(96000)->Repetitions(7)->ReportAggregatesOnly(true);

// Keeps the time per sample of every run for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto samples = run.counters.find("samples");
      // Medians of repeated runs: single runs are too noisy on a busy machine.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && samples != run.counters.end() &&
          samples->second.value > 0)
        perSample[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime() / samples->second.value;
    }
  }
  std::map<std::string, double> perSample;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool met = true;
  int compared = 0;
  std::printf("\nratios (goal):\n");
  for (const char* rate : {"44100", "96000"}) {
    for (const char* block : {"64", "1024"}) {
      const std::string args = std::string("/") + rate + "/" + block;
      auto& t = reporter.perSample;
      if (!t.count("BM_Octave" + args) || !t.count("BM_Cascade" + args) || !t.count("BM_OctaveDecay" + args)) continue;
      const double effect = t["BM_Octave" + args] / t["BM_Cascade" + args];
      const double decay = t["BM_OctaveDecay" + args] / t["BM_Octave" + args];
      std::printf("  %s Hz, %4s samples: effect/cascade %.2f (<= 2), decay/steady %.2f (<= 1.2)\n", rate, block, effect,
                  decay);
      met = met && effect <= 2.0 && decay <= 1.2;
      ++compared;
    }
  }
  if (compared == 0)
    std::printf("  (run the steady, decay and cascade benchmarks together for the ratios)\n");
  else
    std::printf("goals %s\n", met ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
