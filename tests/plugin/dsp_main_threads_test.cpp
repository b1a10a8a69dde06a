// The audio thread processing one instance while the host's and the message
// thread change its programs, working patches, levels and state, and a
// second instance initialising on another thread meanwhile; alerts that a
// host thread's state raises under the processor's locks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "plugin/core/processor/StateChunk.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

class DspMainThreads : public DspMainTest {};

TEST_F(DspMainThreads, ProcessingRunsWhileProgramsAndStateChange) {
  std::vector<recordtest::Bytes> records;
  for (int i = 0; i < 128; ++i)
    records.push_back(chainRecord("p" + std::to_string(i), i % 2 ? std::vector<std::string>{"TestAmp", "TestCabi"} : std::vector<std::string>{"Octave"}));
  writeBank("Threads", records);
  DspMain processor;
  processor.prepareToPlay(44100, 128);
  ASSERT_TRUE(processor.getPatchManager().selectBank(0));
  std::atomic<bool> done{false};
  std::atomic<int> blocks{0}, nonFinite{0};
  std::thread audio([&] {
    const Channels input = stereoTone(110.0, 0.02);
    while (!done) {
      const Channels output = process(processor, input, 128);
      for (const auto& channel : output)
        for (double sample : channel) nonFinite += std::isfinite(sample) ? 0 : 1;
      ++blocks;
    }
  });
  for (int round = 0; round < 12; ++round) {
    processor.setCurrentProgram(round);
    processor.selectWorkingPatch(round % 2);
    processor.setOutputLevelValue(0.1f * static_cast<float>(round % 5));
    processor.setInputMode(round % 3);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    if (round == 6) {
      // Another instance (made on this thread, which holds the instance
      // lock) initialises on a thread of its own while this one works.
      auto second = std::make_unique<DspMain>();
      std::thread other([&] { second->ensureInitialised(); });
      processor.setCurrentProgram(100);
      other.join();
      second.reset();
    }
  }
  while (blocks < 4) std::this_thread::yield();
  done = true;
  audio.join();
  EXPECT_EQ(nonFinite, 0);
}

TEST_F(DspMainThreads, StateNamingABadBankFromAHostThreadAlertsOnTheMessageThread) {
  patchtest::writeBytes(bankPath("Bad"), {1, 2, 3});
  DspMain processor;
  processor.prepareToPlay(44100, 128);
  ASSERT_TRUE(processor.ensureInitialised());
  // A damaged bank's name, and the header alone: its record fails the check.
  recordtest::Bytes chunk;
  StateChunk::appendHeader(chunk, bankPath("Bad").string(), 1, 0.4f, 3, false);
  constexpr int kCalls = 8;
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < kCalls; ++i) processor.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
    done = true;
  });
  while (!done) pumpMessages(5);
  host.join();
  pumpMessages();
  EXPECT_EQ(alerts.messages, std::vector<juce::String>(kCalls, "Invalid Patch Data."));
  EXPECT_EQ(alerts.offMessageThread, 0);
  EXPECT_EQ(processor.getCurrentProgram(), 0);
}

}  // namespace
}  // namespace dsptest
