// The plug-in's processing of a typical patch (Octave, then an amplifier
// model with TestAmp, TestCabi and TestMic) with the stand-in fixed stages,
// through DspMain::processBlock on float buffers, against the same patch's
// graph alone (Patch::process on the same double samples). ProcessorVsPatch
// times both alternately in one run, each block from the same input, and
// reports their ratio; the run with control changes cuts every block at 8
// MIDI events. Allocations are counted from the second block on. The
// program ends with the ratios against their goal: the processor costs at
// most 1.10 times the graph alone at 64 and 512 samples and allocates
// nothing while blocks do not grow.
//
// The goal's runs look for thread switches once per batch of blocks, so
// each block finds the caches as the blocks before it left them. The runs
// marked "cold" look before every timed block (reported only): where each
// system call evicts the caches, as on a virtual machine whose kernel entries
// pass through its hypervisor, each of their blocks starts cold.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "plugin/core/foundation/YPlatformServices.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/processor/DspMain.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kGoal = 1.10;
constexpr int kEventsPerBlock = 8;
constexpr int kBlocksPerBatch = 32;

// How a run looks for thread switches (the third argument).
enum Instrument { perBatch = 0, perBlock = 1 };

// The install folder's path, as the installer's registry value gives it.
class InstallPath : public YInstallPathSource {
public:
  explicit InstallPath(std::filesystem::path folder) : folder(std::move(folder)) {}
  bool readInstallPath(juce::String& path) override {
    path = folder.string();
    return true;
  }

private:
  std::filesystem::path folder;
};

// A home and an install folder of their own, so nothing of the user's is
// read or written; the instance hub's loader finds the modules there.
class Environment {
public:
  Environment() {
    char pattern[] = "/tmp/yelt-processor-bench-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    unsetenv("YELT_MACHINE_ROOT");
    std::filesystem::create_directories(folder / "home");
    const std::filesystem::path resources = folder / "install" / "resources";
    std::filesystem::create_directories(resources);
    std::filesystem::copy_file(YELT_OCTAVE_MODULE, resources / "Octave.so");
    for (const char* name : {"InFsChk", "OutFsChk", "inMaster", "outMaster", "VUMeter", "PuSelect", "PatchLvl",
                             "mn2ste", "ste2mn", "TestAmp", "TestCabi", "TestMic"})
      std::filesystem::copy_file(std::filesystem::path(YELT_TEST_MODULES_DIR) / (std::string(name) + ".so"),
                                 resources / (std::string(name) + ".so"));
    installPath = std::make_unique<InstallPath>(folder / "install");
    YPlatformServices::setInstallPathSource(installPath.get());
    // An instance holds the hub (and so the loader) for the whole run.
    holder = std::make_unique<DspMain>();
    holder->ensureInitialised();
    processDspLoader()->waitForScan();
  }
  ~Environment() {
    holder.reset();
    YPlatformServices::setInstallPathSource(nullptr);
    std::filesystem::remove_all(folder);
  }

private:
  std::filesystem::path folder;
  std::unique_ptr<InstallPath> installPath;
  std::unique_ptr<DspMain> holder;
};


// Octave in the chain before the blank patch's amplifier model, which gets
// its three parts.
void buildTypicalPatch(Patch& patch) {
  patch.initPatch();
  const ProcessingFormat format = patch.getFormat();
  patch.replaceAmpModelPart(Patch::ampPart, new TypeLib("TestAmp", nullptr, true, false, format));
  patch.replaceAmpModelPart(Patch::cabinetPart, new TypeLib("TestCabi", nullptr, true, false, format));
  patch.replaceAmpModelPart(Patch::micPart, new TypeLib("TestMic", nullptr, true, false, format));
  patch.insertChainItem(0, new TypeLib("Octave", nullptr, true, false, format));
}

// Both paths start every block from the same samples: processed in place
// and fed back, their signals would drift apart and so would their cost.
struct Input {
  explicit Input(int block) : left(static_cast<std::size_t>(block)), right(left) {
    for (int i = 0; i < block; ++i) {
      left[i] = static_cast<float>(0.3 * std::sin(i * 0.0314));
      right[i] = static_cast<float>(0.3 * std::sin(i * 0.0314 + 1.0));
    }
  }
  std::vector<float> left, right;
};

struct ProcessorSetup {
  ProcessorSetup(const Input& input, int block) : input(input), buffer(2, block) {
    processor = std::make_unique<DspMain>();
    processor->prepareToPlay(kRate, block);
    buildTypicalPatch(*processor->getEditedPatch());
    restore();
  }
  void restore() {
    buffer.copyFrom(0, 0, input.left.data(), static_cast<int>(input.left.size()));
    buffer.copyFrom(1, 0, input.right.data(), static_cast<int>(input.right.size()));
  }
  void process(juce::MidiBuffer& midi) {
    const juce::ScopedLock lock(processor->getCallbackLock());
    processor->processBlock(buffer, midi);
  }
  const Input& input;
  std::unique_ptr<DspMain> processor;
  juce::AudioBuffer<float> buffer;
};

struct PatchSetup {
  PatchSetup(const Input& input, int block) : input(input), left(static_cast<std::size_t>(block)), right(left) {
    patch.setBlockSize(block);
    patch.setSampleRate(kRate);
    buildTypicalPatch(patch);
    patch.startFadeIn(0.0);
    restore();
  }
  void restore() {
    std::copy(input.left.begin(), input.left.end(), left.begin());
    std::copy(input.right.begin(), input.right.end(), right.begin());
  }
  void process(int n) {
    double* io[2] = {left.data(), right.data()};
    patch.process(io, io, n);
  }
  const Input& input;
  Patch patch{nullptr};
  std::vector<double> left, right;
};

juce::MidiBuffer controlChanges(int block, int count) {
  juce::MidiBuffer midi;
  for (int e = 0; e < count; ++e)
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, e), (e + 1) * block / (count + 1));
  return midi;
}

void ProcessorVsPatch(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const int events = static_cast<int>(state.range(1));
  const Input input(block);
  ProcessorSetup processor(input, block);
  PatchSetup graph(input, block);
  juce::MidiBuffer midi = controlChanges(block, events);
  // The first blocks may allocate (fades settle, modules warm up).
  for (int i = 0; i < 4; ++i) processor.process(midi);
  graph.process(block);
  long allocations = 0;
  const auto path = [&] { processor.process(midi); };
  const auto floor = [&] { graph.process(block); };
  const auto before = [&] {
    processor.restore();
    graph.restore();
    allocation_counter::start();
  };
  const auto after = [&] { allocations += allocation_counter::stop(); };
  const bench_support::paired_times times =
      state.range(2) == perBlock
          ? bench_support::time_against_floor(state, path, floor, before, after)
          : bench_support::time_against_floor_in_batches(state, kBlocksPerBatch, path, floor, before, after);
  times.set_counters(state, "processor", "graph");
  state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace

BENCHMARK(ProcessorVsPatch)
    ->ArgNames({"block", "events", "cold"})
    ->Args({64, 0, perBatch})
    ->Args({512, 0, perBatch})
    ->Args({64, kEventsPerBlock, perBatch})
    ->Args({512, kEventsPerBlock, perBatch})
    ->Args({64, 0, perBlock})
    ->Args({512, 0, perBlock});

int main(int argc, char** argv) {
  const juce::ScopedJuceInitialiser_GUI juce;
  auto environment = std::make_unique<Environment>();
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  std::printf("\nprocessor / patch graph alone (goal <= %.2f without control changes, no allocation):\n", kGoal);
  const auto runs = reporter.runs_of("ProcessorVsPatch", "ratio", "allocations");
  for (const auto& r : runs) {
    const bool withEvents = r.args.find("events:0/") == std::string::npos;
    const bool cold = r.args.find("cold:1") != std::string::npos;
    std::printf("  %s: %.2f, %.0f allocations%s\n", r.args.c_str(), r["ratio"], r["allocations"],
                withEvents ? " (8 control changes per block, reported only)"
                : cold     ? " (a system call before each timed block, reported only)"
                           : "");
    if (withEvents || cold)
      goals.measured(r.args + " allocations", r["allocations"] == 0);
    else
      goals.measured(r.args, r["ratio"] <= kGoal && r["allocations"] == 0);
  }
  if (runs.empty()) goals.miss("ProcessorVsPatch not run");
  environment.reset();
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
