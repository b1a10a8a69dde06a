/*
 * Runs real modules through a NetList graph and checks its output against references computed
 * without the graph. The first test compares a four-module chain block by block and bit for bit
 * with the same modules called directly through DirectChain. The second feeds a 32 kHz tone
 * through the input rate converter, a tuner graph at the converted rate and the output converter.
 * It checks interpolation error, sample counts, the detected pitch and round-trip power. The last
 * fixture lets two graphs bind modules from one loader while its scan may still run.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/TypeLibFixed.h"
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
  // Each effect is a separate instance from the loader, so the direct chain keeps state apart from
  // the graph's own instances.
  explicit DirectChain(DspLoader& loader) {
    for (const char* name : {"Octave", "TestAmp", "TestCabi", "TestMic"}) {
      Y_TypeBase* effect = loader.findModule(name);
      // What binding (an item's own values) and then the graph tell every item.
      effect->setBlockSize(0);
      effect->setSampleRate(44100.0f);
      effect->setBlockSize(kBlock);
      effect->setSampleRate(static_cast<float>(kRate));
      effects.push_back(effect);
    }
  }
  ~DirectChain() {
    for (Y_TypeBase* effect : effects) FxInstance::closeEffect(effect);
  }
  // The stereo input is averaged to mono, so left 0.2 and right 0.4 give 0.3. Octave's single
  // output feeds both TestAmp inputs, and the mic turns the mono cabinet signal into the two
  // outputs.
  void process(const double* left, const double* right, double* outL, double* outR, int n) {
    for (int i = 0; i < n; ++i) mono[i] = 0.5 * (left[i] + right[i]);
    run(0, {mono.data()}, {octave.data()}, n);
    run(1, {octave.data(), octave.data()}, {amp.data()}, n);
    run(2, {amp.data()}, {cabinet.data()}, n);
    run(3, {cabinet.data()}, {outL, outR}, n);
  }

private:
  // Pads to 5 input and 4 output pointers with the spare buffer, so channels the chain does not
  // use point at scratch memory rather than null.
  void run(int index, std::vector<double*> in, std::vector<double*> out, int n) {
    in.resize(5, spare.data());
    out.resize(4, spare.data());
    effects[index]->processDoubleReplacing(in.data(), out.data(), n);
  }
  std::vector<Y_TypeBase*> effects;
  // Each buffer is a separate vector of kBlock samples copied from mono, so n must not exceed
  // kBlock.
  std::vector<double> mono = std::vector<double>(kBlock), octave = mono, amp = mono, cabinet = mono, spare = mono;
};

using GraphEndToEnd = graphtest::GraphTest;

TEST_F(GraphEndToEnd, AGraphOfRealModulesMatchesTheModulesCalledDirectly) {
  NetList graph;
  graph.kind = NetListItem::topGraph;
  graph.setBlockSize(kBlock);
  graph.setSampleRate(kRate);
  const char* chain[] = {"Octave", "TestAmp", "TestCabi", "TestMic"};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(graph.insertItem(i, new TypeLib(chain[i], nullptr, true, false)));
  DirectChain direct(scope.loader());

  const int total = static_cast<int>(kRate);  // one second
  const std::vector<double> tone = guitarTone(total);
  std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock), refL(kBlock), refR(kBlock);
  double energy = 0.0;
  // 44100 / 64 gives 689 full blocks, and the last 4 samples of the second are not processed.
  for (int start = 0; start + kBlock <= total; start += kBlock) {
    std::copy_n(tone.begin() + start, kBlock, inL.begin());
    std::copy_n(tone.begin() + start, kBlock, inR.begin());
    direct.process(inL.data(), inR.data(), refL.data(), refR.data(), kBlock);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    graph.process(in, out, kBlock);
    // The check uses exact equality, so the graph must do the same arithmetic in the same order as
    // the direct calls.
    ASSERT_EQ(outL, refL) << "block at " << start;
    ASSERT_EQ(outR, refR) << "block at " << start;
    for (double s : outL) energy += s * s;
  }
  EXPECT_GT(energy, 1.0);  // the tone came through
}

// A host at 32000 Hz: the input converter resamples to 44100 Hz, the graph
// runs at the rate the converter reports, the output converter goes back.
TEST_F(GraphEndToEnd, TheInputConverterResamplesAndGivesTheGraphItsRate) {
  constexpr double kHostRate = 32000.0, kTone = 1000.0;
  constexpr int kHostBlock = 256, kBlocks = 100;
  graphtest::FakeController controller;
  TypeLibFsChkIn input;
  TypeLibFsChkOut output;
  input.setSampleRate(kHostRate);
  output.setSampleRate(kHostRate);
  // The converter rate is 44100 whatever the host rate is.
  ASSERT_EQ(input.getConverterRate(), 44100.0f);

  NetList graph;
  graph.setSampleRate(input.getConverterRate());
  // 256 host samples at 32000 Hz become about 353 at 44100 Hz, so a block of 512 leaves room.
  graph.setBlockSize(2 * kHostBlock);
  ASSERT_TRUE(graph.insertItem(0, new TypeLib("Tuner", &controller, true, false)));
  EXPECT_EQ(static_cast<TypeLib*>(graph.getItem(0))->getEffect()->getSampleRate(), 44100.0f);

  const auto tone = [&](double hostSamples) { return 0.5 * std::sin(2.0 * std::numbers::pi * kTone * hostSamples / kHostRate); };
  std::vector<double> hostL(kHostBlock), hostR(kHostBlock), rateL(2 * kHostBlock), rateR(2 * kHostBlock);
  std::vector<double> backL(kHostBlock), backR(kHostBlock);
  long internalSamples = 0;
  double worstError = 0.0, backEnergy = 0.0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kHostBlock; ++i) hostL[i] = hostR[i] = tone(b * kHostBlock + i);
    double* in[2] = {hostL.data(), hostR.data()};
    double* converted[2] = {rateL.data(), rateR.data()};
    input.process(in, converted, kHostBlock);
    const int m = input.getConverterCount();
    // Output sample j lies (j x 32000/44100 - 1) host samples into the stream.
    for (int j = 0; j < m; ++j) {
      // For internal sample 441: 441 × 32000/44100 − 1 = 319 host samples. Position 0 maps to −1,
      // before the stream, where silence is expected.
      const double at = (internalSamples + j) * (kHostRate / 44100.0) - 1.0;
      worstError = std::max(worstError, std::fabs(rateL[j] - (at < 0.0 ? 0.0 : tone(at))));
    }
    internalSamples += m;
    // The graph works in place on the converted buffers, for the m samples the converter produced.
    graph.process(converted, converted, m);
    output.setConverterLink(input.getConverterLink());
    double* back[2] = {backL.data(), backR.data()};
    output.process(converted, back, kHostBlock);
    // Every block converts back to exactly the host's 256 samples.
    EXPECT_EQ(output.getConverterCount(), kHostBlock);
    // Block 0 is left out of the energy sum, and the mean below divides by the 99 blocks that were
    // counted.
    if (b > 0) for (double s : backL) backEnergy += s * s;
  }
  EXPECT_LT(worstError, 0.01);  // linear interpolation of a 1 kHz tone
  // 100 × 256 × 44100 / 32000 = 35280 internal samples, within two.
  EXPECT_NEAR(static_cast<double>(internalSamples), kBlocks * kHostBlock * 44100.0 / kHostRate, 2.0);
  // The tuner, running at the graph's rate, hears the tone's real pitch.
  ASSERT_FALSE(controller.pitches.empty());
  EXPECT_NEAR(controller.pitches.back(), kTone, 0.001 * kTone);
  // The round trip keeps the tone's power (0.125 per sample).
  EXPECT_NEAR(backEnergy / ((kBlocks - 1) * kHostBlock), 0.125, 0.01);
}

class SharedLoader : public yelt::test::MachineTest {
protected:
  // PatchLvl is scanned but no graph uses it, so its count reflects the scan alone.
  std::filesystem::path resources = graphtest::makeResourcesFolder(machine_.root(), {"Octave", "TestAmp", "PatchLvl"});
};

TEST_F(SharedLoader, TwoGraphsShareTheLoadersModules) {
  // The loader is not waited for, so the graphs' lookups may come before the scan reaches a
  // module.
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
  // Octave is still found after its file was removed.
  EXPECT_TRUE(static_cast<TypeLib*>(third.getItem(0))->hasModule());
  EXPECT_EQ(scope.loader().loadedNames(), names);
  for (NetList* graph : {&first, &second})
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(static_cast<TypeLib*>(graph->getItem(i))->hasModule());
}

}  // namespace
