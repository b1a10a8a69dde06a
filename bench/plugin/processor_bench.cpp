// The plug-in's processing of a typical patch (Octave, then an amplifier
// model with TestAmp, TestCabi and TestMic) with the stand-in fixed stages,
// through DspMain::processBlock on float buffers, against the same patch's
// graph alone (Patch::process on the same double samples). Both are called
// alternately in one run, each block from the same input, and the program
// reports their ratio; the runs with control changes cut every block at 8
// MIDI events. Allocations are counted from the fifth block on. The program
// ends with the ratios against their goal: the processor costs at most 1.10
// times the graph alone at 64 and 512 samples, called as a host calls them,
// and allocates nothing while blocks do not grow.
//
// The goal's runs call each block as a host does: the host waits for its
// device between blocks (a system call: the reading of the thread's switch
// count stands for it), writes the block's input, calls, and reads the
// output; a pair of blocks during which the thread was switched out is left
// out. The runs marked "batched" (reported only) read the switch count once
// per batch of blocks, so each block finds the caches as the blocks before it
// left them: the cost of the road alone, without what a host's own work
// between calls evicts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
constexpr int kSourceSamples = 44100;

// How a run calls the blocks (the third argument).
enum Calls { asHost = 0, batched = 1 };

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

// The host's recording: one second of a stereo signal that it plays block by
// block, and as much room for what comes out. Both paths get every block from
// the same samples: processed in place and fed back, their signals would
// drift apart and so would their cost.
struct HostTracks {
  HostTracks() : left(kSourceSamples), right(kSourceSamples), outLeft(kSourceSamples), outRight(kSourceSamples) {
    for (int i = 0; i < kSourceSamples; ++i) {
      left[i] = static_cast<float>(0.3 * std::sin(i * 0.0314));
      right[i] = static_cast<float>(0.3 * std::sin(i * 0.0314 + 1.0));
    }
  }
  std::vector<float> left, right, outLeft, outRight;
};

struct ProcessorSetup {
  ProcessorSetup(HostTracks& tracks, int block) : tracks(tracks), buffer(2, block) {
    processor = std::make_unique<DspMain>();
    processor->prepareToPlay(kRate, block);
    buildTypicalPatch(*processor->getEditedPatch());
    writeInput(0);
  }
  // The host's work around one call.
  void writeInput(int at) {
    buffer.copyFrom(0, 0, tracks.left.data() + at, buffer.getNumSamples());
    buffer.copyFrom(1, 0, tracks.right.data() + at, buffer.getNumSamples());
  }
  void readOutput(int at) {
    std::copy_n(buffer.getReadPointer(0), buffer.getNumSamples(), tracks.outLeft.data() + at);
    std::copy_n(buffer.getReadPointer(1), buffer.getNumSamples(), tracks.outRight.data() + at);
  }
  void process(juce::MidiBuffer& midi) {
    const juce::ScopedLock lock(processor->getCallbackLock());
    processor->processBlock(buffer, midi);
  }
  HostTracks& tracks;
  std::unique_ptr<DspMain> processor;
  juce::AudioBuffer<float> buffer;
};

struct PatchSetup {
  PatchSetup(HostTracks& tracks, int block)
      : tracks(tracks), left(static_cast<std::size_t>(block)), right(left) {
    patch.setBlockSize(block);
    patch.setSampleRate(kRate);
    buildTypicalPatch(patch);
    patch.startFadeIn(0.0);
    writeInput(0);
  }
  void writeInput(int at) {
    std::copy_n(tracks.left.data() + at, left.size(), left.begin());
    std::copy_n(tracks.right.data() + at, right.size(), right.begin());
  }
  void readOutput(int at) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      tracks.outLeft[at + i] = static_cast<float>(left[i]);
      tracks.outRight[at + i] = static_cast<float>(right[i]);
    }
  }
  void process(int n) {
    double* io[2] = {left.data(), right.data()};
    patch.process(io, io, n);
  }
  HostTracks& tracks;
  Patch patch{nullptr};
  std::vector<double> left, right;
};

// One block as a host calls a plug-in: write the input, the timed call,
// read the output. Allocations are counted around the call, outside the
// timed span.
template <typename Side, typename Call>
std::chrono::steady_clock::duration callAsHost(Side& side, Call& call, int at, long& allocations) {
  using Clock = std::chrono::steady_clock;
  side.writeInput(at);
  allocation_counter::start();
  const auto start = Clock::now();
  call();
  benchmark::ClobberMemory();
  const auto end = Clock::now();
  allocations += allocation_counter::stop();
  side.readOutput(at);
  return end - start;
}

// Both sides one block at a time, each after the host's wait for its device
// (the switch count's reading) and with the same host work around it.
template <typename Processor, typename Graph>
bench_support::paired_times timeAsHostCalls(benchmark::State& state, int block, ProcessorSetup& processor,
                                            PatchSetup& graph, Processor& processorCall, Graph& graphCall,
                                            long& allocations) {
  bench_support::paired_times times;
  long graphAllocations = 0;
  int at = 0;
  for (auto _ : state) {
    at = at + 2 * block > kSourceSamples ? 0 : at + block;
    const long switches = bench_support::thread_switches();
    const auto path = callAsHost(processor, processorCall, at, allocations);
    const long between = bench_support::thread_switches();
    const auto floor = callAsHost(graph, graphCall, at, graphAllocations);
    if (between != switches || bench_support::thread_switches() != between) {
      ++times.switched;
      continue;
    }
    times.path += path;
    times.floor += floor;
    ++times.iterations;
  }
  return times;
}

juce::MidiBuffer controlChanges(int block, int count) {
  juce::MidiBuffer midi;
  for (int e = 0; e < count; ++e)
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, e), (e + 1) * block / (count + 1));
  return midi;
}

void ProcessorVsPatch(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const int events = static_cast<int>(state.range(1));
  HostTracks tracks;
  ProcessorSetup processor(tracks, block);
  PatchSetup graph(tracks, block);
  juce::MidiBuffer midi = controlChanges(block, events);
  // The first blocks may allocate (fades settle, modules warm up).
  for (int i = 0; i < 4; ++i) processor.process(midi);
  graph.process(block);
  long allocations = 0;
  const auto path = [&] { processor.process(midi); };
  const auto floor = [&] { graph.process(block); };
  const auto before = [&] {
    processor.writeInput(0);
    graph.writeInput(0);
    allocation_counter::start();
  };
  const auto after = [&] { allocations += allocation_counter::stop(); };
  const bench_support::paired_times times =
      state.range(2) == asHost
          ? timeAsHostCalls(state, block, processor, graph, path, floor, allocations)
          : bench_support::time_against_floor_in_batches(state, kBlocksPerBatch, path, floor, before, after);
  times.set_counters(state, "processor", "graph");
  state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace

BENCHMARK(ProcessorVsPatch)
    ->ArgNames({"block", "events", "batched"})
    ->Args({64, 0, asHost})
    ->Args({512, 0, asHost})
    ->Args({64, kEventsPerBlock, asHost})
    ->Args({512, kEventsPerBlock, asHost})
    ->Args({64, 0, batched})
    ->Args({512, 0, batched});

int main(int argc, char** argv) {
  const juce::ScopedJuceInitialiser_GUI juce;
  auto environment = std::make_unique<Environment>();
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  std::printf("\nprocessor / patch graph alone (goal <= %.2f called as a host calls, without control changes; no "
              "allocation):\n",
              kGoal);
  const auto runs = reporter.runs_of("ProcessorVsPatch", "ratio", "counted", "processor_ns", "graph_ns", "allocations");
  for (const auto& r : runs) {
    const bool withEvents = r.args.find("events:0/") == std::string::npos;
    const bool batchedRun = r.args.find("batched:1") != std::string::npos;
    std::printf("  %s: %.2f (%.0f ns vs %.0f ns) over %.0f counted pairs, %.0f allocations%s\n", r.args.c_str(),
                r["ratio"], r["processor_ns"], r["graph_ns"], r["counted"], r["allocations"],
                withEvents   ? " (8 control changes per block, reported only)"
                : batchedRun ? " (blocks back to back, reported only)"
                             : "");
    if (withEvents || batchedRun)
      goals.measured_over(r.args + " allocations", r["counted"], r["allocations"] == 0);
    else
      goals.measured_over(r.args, r["counted"], r["ratio"] <= kGoal && r["allocations"] == 0);
  }
  if (runs.empty()) goals.miss("ProcessorVsPatch not run");
  environment.reset();
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
