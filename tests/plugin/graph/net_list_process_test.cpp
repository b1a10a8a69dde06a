#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

struct Stereo {
  explicit Stereo(int n, double left = 0.0, double right = 0.0)
      : l(static_cast<std::size_t>(n), left), r(static_cast<std::size_t>(n), right) {}
  std::vector<double> l, r;
  double* ch[2] = {nullptr, nullptr};
  double** data() {
    ch[0] = l.data();
    ch[1] = r.data();
    return ch;
  }
};

Stereo ramp(int n) {
  Stereo s(n);
  for (int i = 0; i < n; ++i) {
    s.l[i] = 0.001 * (i % 500) - 0.2;
    s.r[i] = -0.0007 * (i % 300) + 0.1;
  }
  return s;
}

class NetListProcess : public graphtest::GraphTest {
protected:
  NetListProcess() {
    graph.setSampleRate(44100.0);
    graph.setBlockSize(256);
  }
  TypeLib* item(const char* name) {
    auto* made = new TypeLib(name, nullptr, true, false);
    made->setBlockSize(256);
    made->setSampleRate(44100.0);
    return made;
  }
  Stereo run(Stereo input, int n) {
    Stereo output(n, 9.0, 9.0);
    graph.process(input.data(), output.data(), n);
    return output;
  }
  NetList graph;
};

// What the module behind an item was last told.
ProcessingFormat moduleFormat(NetListItem* item) {
  Y_TypeBase* effect = static_cast<TypeLib*>(item)->getEffect();
  return {effect->getBlockSize(), effect->getSampleRate()};
}

void expectFormat(NetListItem* item, int blockSize, double rate, const char* when) {
  const ProcessingFormat seen = moduleFormat(item);
  EXPECT_EQ(seen.blockSize, blockSize) << when;
  EXPECT_EQ(seen.sampleRate, rate) << when;
}

TEST_F(NetListProcess, ItemsWorkAtTheirOwnGraphsBlockSizeAndRate) {
  NetList other;
  other.setBlockSize(512);
  other.setSampleRate(96000.0);
  auto* inserted = new TypeLib("TestAmp", nullptr, true, false, {32, 22050.0});
  expectFormat(inserted, 32, 22050.0, "bound with what its creator gave");
  ASSERT_TRUE(other.insertItem(0, inserted));
  expectFormat(inserted, 512, 96000.0, "after insert");
  // Bound after it joined the graph: the graph's values, not the process's.
  auto* late = new TypeLib("TestCabi", nullptr, false, false);
  ASSERT_TRUE(other.insertItem(1, late));
  late->bindModule();
  expectFormat(late, 512, 96000.0, "bound inside the graph");
  auto* container = new NetList();
  ASSERT_TRUE(container->insertItem(0, new TypeLib("TestMic", nullptr, true, false)));
  ASSERT_TRUE(other.insertItem(2, container));
  expectFormat(container->getItem(0), 512, 96000.0, "inside a nested graph");

  // The graph of this fixture runs at 256 and 44100: loading gives its own.
  graph.loadFromItems({nullptr, new TypeLib("TestAmp", nullptr, true, false), new TypeLib("TestCabi", nullptr, true, false)});
  for (int i = 0; i < 2; ++i) expectFormat(graph.getItem(i), 256, 44100.0, "after load");

  other.setSampleRate(48000.0);
  other.setBlockSize(64);
  for (NetListItem* item : {other.getItem(0), other.getItem(1), container->getItem(0)})
    expectFormat(item, 64, 48000.0, "after a change");
  expectFormat(graph.getItem(0), 256, 44100.0, "another graph keeps its own");
}

TEST_F(NetListProcess, NewWireBuffersStartSilent) {
  // An item without a module writes nothing: the item after it reads the
  // wire's buffer as it was made.
  ASSERT_TRUE(graph.insertItem(0, item("NoSuchType")));
  ASSERT_TRUE(graph.insertItem(1, item("TestCabi")));
  ASSERT_FALSE(static_cast<TypeLib*>(graph.getItem(0))->hasModule());
  for (int block : {256, 1024, 16}) {
    graph.setBlockSize(block);  // every buffer made anew
    const Stereo out = run(Stereo(block, 0.5, 0.5), block);
    EXPECT_EQ(out.l, std::vector<double>(block, 0.0)) << block;
    EXPECT_EQ(out.r, std::vector<double>(block, 0.0)) << block;
  }
}

TEST_F(NetListProcess, ModesOfANewGraph) {
  const Stereo input = ramp(256);
  Stereo out = run(input, 256);
  EXPECT_EQ(out.l, input.l);
  EXPECT_EQ(out.r, input.r);
  graph.setMode(NetList::mute);
  out = run(input, 256);
  EXPECT_EQ(out.l, std::vector<double>(256, 0.0));
  ASSERT_TRUE(graph.insertItem(0, item("TestAmp")));
  graph.setMode(NetList::bypass);
  out = run(input, 256);
  EXPECT_EQ(out.l, input.l);
  EXPECT_EQ(out.r, input.r);
}

TEST_F(NetListProcess, AMonoItemReachesTheStereoOutputThroughTheConverter) {
  ASSERT_TRUE(graph.insertItem(0, item("TestAmp")));  // stereo in, mono out
  const Stereo input = ramp(256);
  const Stereo out = run(input, 256);
  const double drive = 1.0 + 9.0 * 0.3f;
  for (int i = 0; i < 256; ++i) {
    const double expected = std::tanh(drive * 0.5 * (input.l[i] + input.r[i]));
    ASSERT_EQ(out.l[i], expected) << i;
    ASSERT_EQ(out.r[i], expected) << i;
  }
}

TEST_F(NetListProcess, ItemsNotWiredToTheOutputAreSilent) {
  ASSERT_TRUE(graph.insertItem(0, item("PatchLvl")));
  ASSERT_TRUE(graph.disconnect(1, 0));
  const Stereo out = run(ramp(128), 128);
  EXPECT_EQ(out.l, std::vector<double>(128, 0.0));
  EXPECT_EQ(out.r, std::vector<double>(128, 0.0));
}

TEST_F(NetListProcess, TheChainInputFeedsTheGraphInput) {
  // input -> PatchLvl (gain 0.5) -> ChainMix pin 0 (mono); ChainMix adds the graph input.
  TypeLib* level = item("PatchLvl");
  level->setParamStep(0, level->getPropLib(0)->toStep(0.25f), true);
  ASSERT_TRUE(graph.insertItem(0, level));
  ASSERT_TRUE(graph.insertItem(1, item("TestChainMix")));
  const Stereo out = run(Stereo(64, 0.4, 0.4), 64);
  const double gain = 2.0 * level->getEffect()->getParameter(0);
  EXPECT_DOUBLE_EQ(out.l[10], 0.5 * (0.4 * gain + 0.4 * gain) + 0.4);
  EXPECT_DOUBLE_EQ(out.r[10], out.l[10]);
}

TEST_F(NetListProcess, BlocksLongerThanTheBuffersRunInSlices) {
  graph.setBlockSize(64);
  ASSERT_TRUE(graph.insertItem(0, item("TestAmp")));
  ASSERT_TRUE(graph.insertItem(1, item("TestCabi")));
  const Stereo input = ramp(1000);
  const Stereo sliced = run(input, 1000);
  NetList reference;
  reference.setBlockSize(1000);
  ASSERT_TRUE(reference.insertItem(0, item("TestAmp")));
  ASSERT_TRUE(reference.insertItem(1, item("TestCabi")));
  Stereo whole(1000);
  Stereo copy = input;
  reference.process(copy.data(), whole.data(), 1000);
  EXPECT_EQ(sliced.l, whole.l);
}

TEST_F(NetListProcess, ADoublingInputConverterFeedsTheGraphInSlices) {
  graph.setBlockSize(64);
  ASSERT_TRUE(graph.insertItem(0, item("TestCabi")));
  TypeLibFixed converter("InFsChkDouble");
  converter.setModuleSampleRate(44100.0);
  EXPECT_EQ(converter.getConverterRate(), 88200.0f);
  Stereo host = ramp(64), internal(128);
  converter.process(host.data(), internal.data(), 64);
  ASSERT_EQ(converter.getConverterCount(), 128);
  Stereo out(128);
  graph.process(internal.data(), out.data(), converter.getConverterCount());
  EXPECT_EQ(out.r[127], out.l[127]);
  EXPECT_NE(out.l[127], 0.0);
}

TEST_F(NetListProcess, InPlaceProcessingReadsTheInputNotTheOutput) {
  // Two paths from the input: PatchLvl and, through the chain input, ChainMix.
  ASSERT_TRUE(graph.insertItem(0, item("PatchLvl")));
  ASSERT_TRUE(graph.insertItem(1, item("TestChainMix")));
  const Stereo input = ramp(128);
  const Stereo separate = run(input, 128);
  Stereo io = input;
  graph.process(io.data(), io.data(), 128);
  EXPECT_EQ(io.l, separate.l);
  EXPECT_EQ(io.r, separate.r);
}

TEST_F(NetListProcess, ModulesWithImpossiblePinsAreWiredSafely) {
  ASSERT_TRUE(graph.insertItem(0, item("TestBadPins")));
  ASSERT_TRUE(graph.insertItem(1, item("TestTwoInTwoOut")));
  ASSERT_TRUE(graph.connect(1, 1, 2, 2));  // a pin the item does not have: never compiled
  // The impossible answers are kept inside the buffers: the stereo input pin
  // moves to channels 3 and 4, so the module's channel 0 reads silence; its
  // mono output reaches the sum item, whose sum goes out through the converter.
  const Stereo out = run(ramp(256), 256);
  EXPECT_EQ(out.l, std::vector<double>(256, 0.0));
  EXPECT_EQ(out.r, std::vector<double>(256, 0.0));
}

TEST_F(NetListProcess, NestedContainersProcessAmpCabinetMicrophone) {
  auto* container = new NetList();
  container->setBlockSize(256);
  ASSERT_TRUE(container->insertItem(0, item("TestMic")));
  ASSERT_TRUE(container->insertItem(0, item("TestCabi")));
  ASSERT_TRUE(container->insertItem(0, item("TestAmp")));
  ASSERT_TRUE(graph.insertItem(0, container));
  const Stereo out = run(Stereo(256, 0.3, 0.3), 256);
  EXPECT_GT(out.l[255], 0.0);
  EXPECT_DOUBLE_EQ(out.r[255], 0.8 * out.l[255]);
}

TEST_F(NetListProcess, FadeInRampsFromExactlyZero) {
  graph.fadeOutAndWait(3.0, 0);
  EXPECT_TRUE(graph.isSilent());
  EXPECT_EQ(run(Stereo(256, 1.0, 1.0), 256).l, std::vector<double>(256, 0.0));
  graph.startFadeIn(3.0);  // 132 samples at 44100 Hz
  const Stereo out = run(Stereo(256, 1.0, 1.0), 256);
  EXPECT_EQ(out.l[0], 0.0);
  for (int i = 1; i < 132; ++i) {
    const double gain = i / 132.0;
    ASSERT_DOUBLE_EQ(out.l[i], gain * gain) << i;  // input and output both ramp
    ASSERT_GT(out.l[i], out.l[i - 1]);
  }
  for (int i = 132; i < 256; ++i) ASSERT_EQ(out.l[i], 1.0);
  graph.startFadeIn(3.0);  // only after a fade-out
  EXPECT_EQ(run(Stereo(8, 1.0, 1.0), 8).l[0], 1.0);
}

TEST_F(NetListProcess, AFadeOutShorterThanTheBlockScalesOnlyItsTail) {
  graph.setBlockSize(512);
  ASSERT_TRUE(graph.startFadeOut(3.0));
  EXPECT_FALSE(graph.startFadeOut(3.0));  // one fade at a time
  const Stereo out = run(Stereo(512, 1.0, 1.0), 512);
  for (int i = 0; i < 380; ++i) ASSERT_EQ(out.l[i], 1.0) << i;
  for (int i = 380; i < 512; ++i) ASSERT_DOUBLE_EQ(out.l[i], (131.0 - (i - 380)) / 132.0) << i;
  EXPECT_TRUE(graph.isSilent());
  EXPECT_EQ(run(Stereo(64, 1.0, 1.0), 64).l, std::vector<double>(64, 0.0));
}

TEST_F(NetListProcess, ALongFadeOutRunsAcrossBlocks) {
  graph.setBlockSize(64);
  ASSERT_TRUE(graph.startFadeOut(3.0));
  const Stereo first = run(Stereo(64, 1.0, 1.0), 64);
  EXPECT_DOUBLE_EQ(first.l[0], 131.0 / 132.0);
  EXPECT_DOUBLE_EQ(first.l[63], 68.0 / 132.0);
  run(Stereo(64, 1.0, 1.0), 64);
  const Stereo third = run(Stereo(64, 1.0, 1.0), 64);
  EXPECT_EQ(third.l[3], 0.0);
  EXPECT_TRUE(graph.isSilent());
}

TEST_F(NetListProcess, AnEditWithoutAudioDoesNotWaitForTheFade) {
  EXPECT_EQ(graph.fadeOutAndWait(16.0, 50), 0);  // never processed
  EXPECT_TRUE(graph.isSilent());
  graph.startFadeIn(3.0);
  run(Stereo(64, 1.0, 1.0), 64);
  // Audio stopped: well past two block periods and the slack, nothing runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(graph.fadeOutAndWait(16.0, 50), 0);
  EXPECT_TRUE(graph.isSilent());
}

// A host that edits between its own blocks, on the thread that runs them:
// no block can come while it waits, so it does not.
TEST_F(NetListProcess, AnEditOnTheBlocksOwnThreadDoesNotWait) {
  graph.setBlockSize(64);
  run(Stereo(64, 1.0, 1.0), 64);
  EXPECT_EQ(graph.fadeOutAndWait(16.0, 50), 0);
  EXPECT_TRUE(graph.isSilent());
}

TEST_F(NetListProcess, AnEditWhileAudioRunsWaitsForTheFadeToRun) {
  graph.setBlockSize(64);
  run(Stereo(64, 1.0, 1.0), 64);
  std::atomic<bool> stop{false};
  std::atomic<bool> sawRamp{false};
  std::atomic<bool> running{false};
  std::thread audio([&] {
    while (!stop) {
      const Stereo out = run(Stereo(64, 1.0, 1.0), 64);
      running = true;
      for (double s : out.l)
        if (s > 0.0 && s < 1.0) sawRamp = true;
    }
  });
  // The blocks run on their own thread before the edit comes.
  while (!running) std::this_thread::yield();
  graph.fadeOutAndWait(16.0, 5000);
  EXPECT_TRUE(graph.isSilent());
  stop = true;
  audio.join();
  EXPECT_TRUE(sawRamp);  // the fade-out ran through blocks before the edit went on
}

}  // namespace
