// The processing road's mechanics: a block cut at its MIDI events (host
// positions clamped), buffers sized for an up-converting input stage and
// only growing, the processor carrying a block through them, and the play
// position that every instance publishes read whole; the conversions
// between the host's floats and the road's doubles.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/HostSampleConversion.h"
#include "plugin/core/processor/MidiBlockSplitter.h"
#include "plugin/core/processor/RoadBuffers.h"
#include "tests/support/machine_fixture.h"

namespace {

struct Event {
  int samplePosition;
  int id;
};

// "piece offset+length" and "event id" in the order they happen.
std::string cut(int n, const std::vector<Event>& events) {
  std::string trace;
  MidiBlockSplitter::split(
      n, events,
      [&](int offset, int length) { trace += "p" + std::to_string(offset) + "+" + std::to_string(length) + " "; },
      [&](const Event& e) { trace += "e" + std::to_string(e.id) + " "; });
  return trace;
}

TEST(MidiBlockSplitter, CutsAtEventsWithPositionsClampedIntoTheBlock) {
  struct Case {
    int n;
    std::vector<Event> events;
    std::string trace;
  };
  const Case cases[] = {
      {128, {}, "p0+128 "},
      {128, {{0, 1}, {64, 2}, {64, 3}}, "e1 p0+64 e2 e3 p64+64 "},
      {128, {{127, 1}}, "p0+127 e1 p127+1 "},
      {128, {{128, 1}}, "p0+128 e1 "},
      {128, {{-5, 1}, {10, 2}}, "e1 p0+10 e2 p10+118 "},
      {128, {{500, 1}, {20, 2}}, "p0+128 e1 e2 "},
      {128, {{40, 1}, {20, 2}, {60, 3}}, "p0+40 e1 e2 p40+20 e3 p60+68 "},
      {0, {{3, 1}}, "e1 "},
      {-4, {{3, 1}}, "e1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.n, c.events), c.trace) << "n " << c.n;
}

TEST(RoadBuffers, HoldAnUpConvertedBlockAndOnlyGrow) {
  EXPECT_EQ(RoadBuffers::samplesFor(256, 44100, 44100), 257);
  EXPECT_EQ(RoadBuffers::samplesFor(256, 44100, 88200), 513);
  // A lower internal rate still leaves room for the whole host block.
  EXPECT_EQ(RoadBuffers::samplesFor(256, 48000, 44100), 257);
  EXPECT_EQ(RoadBuffers::samplesFor(256, 44100, 0), 257);
  RoadBuffers buffers;
  EXPECT_TRUE(buffers.reserve(256, 44100, 88200));
  EXPECT_EQ(buffers.capacity(), 513);
  EXPECT_FALSE(buffers.reserve(64, 44100, 44100));
  EXPECT_EQ(buffers.capacity(), 513);
  buffers.hostPointers()[1][512] = 1.0;
  buffers.ratePointers()[1][512] = 1.0;
  EXPECT_TRUE(buffers.reserve(1024, 44100, 44100));
  EXPECT_EQ(buffers.capacity(), 1025);
}

// Every length around the vector widths, so each tail runs; values that
// round (to nearest, ties to even), overflow, vanish or are not numbers.
TEST(HostSampleConversion, ConvertsEverySampleAsASingleConversionWouldAtAnyLength) {
  const double specials[] = {1.0 + 0x1p-24,  1.0 + 0x1p-23 + 0x1p-24, -1.0 / 3.0, 1e39, -1e-46, 0x1p-140,
                             -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (int n = 0; n <= 70; ++n) {
    std::vector<double> road(static_cast<std::size_t>(n) + 1, 7.0), back(road.size());
    std::vector<float> host(road.size(), 7.0f), out(road.size(), 7.0f);
    for (int i = 0; i < n; ++i) {
      road[static_cast<std::size_t>(i)] = i % 3 == 0 ? specials[i % std::size(specials)] : std::sin(i * 0.37) * (i + 1);
      host[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(i * 0.41) * (i - 20));
    }
    HostSampleConversion::toFloat(road.data(), out.data(), n);
    HostSampleConversion::toDouble(host.data(), back.data(), n);
    for (int i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const float expected = static_cast<float>(road[at]);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(out[at])) << n << " " << i;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[at]), std::bit_cast<std::uint32_t>(expected)) << n << " " << i;
      }
      EXPECT_EQ(back[at], static_cast<double>(host[at])) << n << " " << i;
    }
    // Nothing past the end.
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 7.0f);
    EXPECT_EQ(back[static_cast<std::size_t>(n)], 0.0);
  }
}

class ProcessorRoad : public ::testing::Test {
protected:
  yelt::test::ScopedMachine machine;
};

TEST_F(ProcessorRoad, CarriesABlockCutAtItsEventsAndTellsTheBlockSize) {
  DspMain processor;
  processor.prepareToPlay(44100, 64);
  processor.setInputMode(2);  // a fresh install starts with the left input on both sides
  juce::AudioBuffer<float> buffer(2, 128);
  for (int i = 0; i < 128; ++i) {
    buffer.setSample(0, i, static_cast<float>(i) / 128.0f);
    buffer.setSample(1, i, -static_cast<float>(i) / 128.0f);
  }
  juce::MidiBuffer midi;
  for (int position : {0, 64, 64, -3, 900}) midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 10), position);
  processor.processBlock(buffer, midi);
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(buffer.getSample(0, i), static_cast<float>(i) / 128.0f) << i;
    ASSERT_EQ(buffer.getSample(1, i), -static_cast<float>(i) / 128.0f) << i;
  }
  EXPECT_EQ(sharedBlockSize(), 128);
  EXPECT_GE(processor.roadCapacity(), 129);
  const SharedHostPosition position = sharedHostPosition();
  EXPECT_EQ(position.bpm, 120.0);
  EXPECT_EQ(position.timeSigNumerator, 4);
  EXPECT_EQ(position.timeSigDenominator, 4);
  juce::AudioBuffer<float> small(2, 16);
  small.clear();
  processor.processBlock(small, midi);
  EXPECT_EQ(sharedBlockSize(), 16);
  EXPECT_GE(processor.roadCapacity(), 129);
}

// Instances on two audio threads publish positions while two module threads
// read them: every read is one whole record, never fields of two.
TEST(SharedPosition, ReadersSeeWholeRecordsWhileInstancesWrite) {
  auto record = [](int k) {
    SharedHostPosition p;
    p.bpm = k;
    p.timeInSeconds = 2.0 * k;
    p.ppqPosition = 3.0 * k;
    p.ppqPositionOfLastBarStart = 4.0 * k;
    p.timeSigNumerator = k;
    p.timeSigDenominator = k + 1;
    p.frameRate = k + 2;
    return p;
  };
  auto whole = [](const SharedHostPosition& p) {
    const int k = p.timeSigNumerator;
    return p.bpm == k && p.timeInSeconds == 2.0 * k && p.ppqPosition == 3.0 * k &&
           p.ppqPositionOfLastBarStart == 4.0 * k && p.timeSigDenominator == k + 1 && p.frameRate == k + 2;
  };
  constexpr int kWrites = 20000;
  setSharedHostPosition(record(0));
  std::atomic<int> writing{2}, torn{0}, reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 1; i <= kWrites; ++i) setSharedHostPosition(record(2 * i + w));
      writing.fetch_sub(1);
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      do {
        if (!whole(sharedHostPosition())) torn.fetch_add(1);
        reads.fetch_add(1);
      } while (writing.load() > 0);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_TRUE(whole(sharedHostPosition()));
  EXPECT_GE(sharedHostPosition().timeSigNumerator, 2 * kWrites);
}

}  // namespace
