/*
 * Uses the loader and a graph from several threads at once. In one test, concurrent lookups run
 * while the scan is in progress. In the other, the main thread changes the graph's structure,
 * fades and mode while another thread processes blocks.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

TEST(GraphThreads, LoaderServesSeveralThreadsWhileItScans) {
  yelt::test::ScopedMachine machine;
  const auto resources = graphtest::makeResourcesFolder(machine.root(), {"Octave", "TestAmp", "PatchLvl", "TestCabi"});
  DspLoader loader(resources);
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (const char* name : {"Octave", "TestAmp", "PatchLvl", "TestCabi", "Missing"}) {
        // "Missing" has no file, so each of the four threads creates four effects: 4 × 4 = 16.
        if (Y_TypeBase* effect = loader.findModule(name)) {
          ++created;
          FxInstance::closeEffect(effect);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created.load(), 16);
}

TEST(GraphThreads, StructureFadesAndModeChangeWhileAudioRuns) {
  yelt::test::ScopedMachine machine;
  graphtest::LoaderScope scope(graphtest::makeResourcesFolder(machine.root(), {"PatchLvl", "TestAmp", "mn2ste", "ste2mn"}));
  NetList graph;
  graph.setBlockSize(64);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    // Processes blocks until stop is set, so every change below races the audio thread.
    std::vector<double> l(64, 0.1), r(64, 0.1), ol(64), orr(64);
    double* in[2] = {l.data(), r.data()};
    double* out[2] = {ol.data(), orr.data()};
    while (!stop) graph.process(in, out, 64);
  });
  for (int i = 0; i < 20; ++i) {
    // Structure changes happen only after fading out and waiting.
    graph.fadeOutAndWait(1.0, 20);
    graph.insertItem(0, new TypeLib(i % 2 ? "PatchLvl" : "TestAmp", nullptr, true, false));
    // Cycles through modes 0, 1 and 2.
    graph.setMode(i % 3);
    graph.startFadeIn(1.0);
    // Holds the graph near four items by removing the first one whenever a fifth is present.
    if (graph.getCount() > 4) graph.removeItem(0);
  }
  stop = true;
  audio.join();
  EXPECT_GT(graph.getCount(), 0);
}

}  // namespace
