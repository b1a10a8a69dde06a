#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

constexpr int kBlock = 64;
constexpr double kRate = 44100.0;

// Plucked notes: decaying harmonics of a few fundamentals, one every 0.25 s.
std::vector<double> guitarTone(int n) {
  const double notes[] = {82.41, 110.0, 146.83, 196.0};
  std::vector<double> tone(static_cast<std::size_t>(n));
  const int pluck = static_cast<int>(kRate / 4);
  for (int i = 0; i < n; ++i) {
    const double f = notes[(i / pluck) % 4];
    const double t = (i % pluck) / kRate;
    double sample = 0.0;
    for (int h = 1; h <= 8; ++h) sample += std::sin(2.0 * std::numbers::pi * f * h * t) * std::exp(-t * (2.0 + h)) / h;
    tone[i] = 0.4 * sample;
  }
  return tone;
}

// The modules of the chain called directly, in the graph's order, with the
// graph's converters written out.
class DirectChain {
public:
  explicit DirectChain(DspLoader& loader) {
    for (const char* name : {"Octave", "TestAmp", "TestCabi", "TestMic"}) {
      Y_TypeBase* effect = loader.findModule(name);
      // What binding and the graph tell every item.
      effect->setBlockSize(kBlock);
      effect->setSampleRate(static_cast<float>(kRate));
      effect->setBlockSize(kBlock);
      effect->setSampleRate(static_cast<float>(kRate));
      effects.push_back(effect);
    }
  }
  ~DirectChain() {
    for (Y_TypeBase* effect : effects) FxInstance::closeEffect(effect);
  }
  void process(const double* left, const double* right, double* outL, double* outR, int n) {
    for (int i = 0; i < n; ++i) mono[i] = 0.5 * (left[i] + right[i]);
    run(0, {mono.data()}, {octave.data()}, n);
    run(1, {octave.data(), octave.data()}, {amp.data()}, n);
    run(2, {amp.data()}, {cabinet.data()}, n);
    run(3, {cabinet.data()}, {outL, outR}, n);
  }

private:
  void run(int index, std::vector<double*> in, std::vector<double*> out, int n) {
    in.resize(5, spare.data());
    out.resize(4, spare.data());
    effects[index]->processDoubleReplacing(in.data(), out.data(), n);
  }
  std::vector<Y_TypeBase*> effects;
  std::vector<double> mono = std::vector<double>(kBlock), octave = mono, amp = mono, cabinet = mono, spare = mono;
};

class GraphEndToEnd : public graphtest::GraphTest {
protected:
  GraphEndToEnd() {
    setSharedSampleRate(kRate);
    setSharedBlockSize(kBlock);
  }
};

TEST_F(GraphEndToEnd, AGraphOfRealModulesMatchesTheModulesCalledDirectly) {
  NetList graph;
  graph.kind = NetListItem::topGraph;
  const char* chain[] = {"Octave", "TestAmp", "TestCabi", "TestMic"};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(graph.insertItem(i, new TypeLib(chain[i], nullptr, true, false)));
  graph.setBlockSize(kBlock);
  graph.setSampleRate(kRate);
  DirectChain direct(scope.loader());

  const int total = static_cast<int>(kRate);  // one second
  const std::vector<double> tone = guitarTone(total);
  std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock), refL(kBlock), refR(kBlock);
  double energy = 0.0;
  for (int start = 0; start + kBlock <= total; start += kBlock) {
    std::copy_n(tone.begin() + start, kBlock, inL.begin());
    std::copy_n(tone.begin() + start, kBlock, inR.begin());
    direct.process(inL.data(), inR.data(), refL.data(), refR.data(), kBlock);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    graph.process(in, out, kBlock);
    ASSERT_EQ(outL, refL) << "block at " << start;
    ASSERT_EQ(outR, refR) << "block at " << start;
    for (double s : outL) energy += s * s;
  }
  EXPECT_GT(energy, 1.0);  // the tone came through
}

class SharedLoader : public yelt::test::MachineTest {
protected:
  std::filesystem::path resources = graphtest::makeResourcesFolder(machine_.root(), {"Octave", "TestAmp", "PatchLvl"});
};

TEST_F(SharedLoader, TwoGraphsShareTheLoadersModules) {
  graphtest::LoaderScope scope(resources, false);
  NetList first, second;
  for (NetList* graph : {&first, &second}) {
    ASSERT_TRUE(graph->insertItem(0, new TypeLib("Octave", nullptr, true, false)));
    ASSERT_TRUE(graph->insertItem(1, new TypeLib("TestAmp", nullptr, true, false)));
  }
  scope.loader().waitForScan();
  const std::vector<std::string> names = scope.loader().loadedNames();
  // The scan may load a module a second time when a graph asked for it first.
  for (const char* name : {"Octave", "TestAmp", "PatchLvl"}) {
    const auto n = std::count(names.begin(), names.end(), name);
    EXPECT_GE(n, 1) << name;
    EXPECT_LE(n, 2) << name;
  }
  // Loaded names never go back to the disk.
  for (const char* name : {"Octave.so", "TestAmp.so"}) std::filesystem::remove(resources / name);
  NetList third;
  ASSERT_TRUE(third.insertItem(0, new TypeLib("Octave", nullptr, true, false)));
  EXPECT_TRUE(static_cast<TypeLib*>(third.getItem(0))->hasModule());
  EXPECT_EQ(scope.loader().loadedNames(), names);
  for (NetList* graph : {&first, &second})
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(static_cast<TypeLib*>(graph->getItem(i))->hasModule());
}

}  // namespace
