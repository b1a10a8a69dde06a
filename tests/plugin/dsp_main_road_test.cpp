// The processing road with the fixed stages bound: what reaches the output,
// the input modes, the rate check and its alert, buffers for an up-converting
// input stage, and each instance's own sizes for its items.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/core/graph/SharedProcessing.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

constexpr int kBlock = 256;
// The converters' linear interpolation starts one sample back, each.
constexpr int kConverterDelay = 2;
// Samples after the fade-in of preparation.
constexpr int kSettled = 512;

class DspMainRoad : public DspMainTest {};

// The saved settings (the test install's) give output level 0.75: the
// output stage doubles its parameter, so the blank patch's sound comes out
// 1.5 times as loud, and the saved level must have reached the stage.
TEST_F(DspMainRoad, BlankPatchPassesTheInputAtTheSavedThenTheSetOutputLevel) {
  DspMain processor;
  processor.prepareToPlay(44100, kBlock);
  EXPECT_FLOAT_EQ(processor.getOutputLevelValue(), 0.75f);
  const Channels input = stereoTone(110.0, 0.1, -0.5);
  Channels output = process(processor, input, kBlock);
  for (std::size_t i = kSettled; i < input[0].size(); ++i)
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(output[c][i], 1.5 * input[c][i - kConverterDelay], 1e-6) << c << " " << i;
  processor.setOutputLevelValue(0.25f);
  output = process(processor, input, kBlock);
  for (std::size_t i = kSettled; i < input[0].size(); ++i)
    ASSERT_NEAR(output[0][i], 0.5 * input[0][i - kConverterDelay], 1e-6) << i;
  EXPECT_TRUE(alerts.messages.empty());
}

TEST_F(DspMainRoad, InputModesFeedBothChannelsFromOneOrKeepStereo) {
  const Channels input = stereoTone(220.0, 0.05, -0.5);
  struct Case {
    int mode;
    int leftFrom, rightFrom;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 0, 1}}) {
    DspMain processor;
    processor.prepareToPlay(44100, kBlock);
    processor.setOutputLevelValue(0.5f);
    processor.setInputMode(c.mode);
    const Channels output = process(processor, input, kBlock);
    for (std::size_t i = kSettled; i < input[0].size(); ++i) {
      ASSERT_NEAR(output[0][i], input[static_cast<std::size_t>(c.leftFrom)][i - kConverterDelay], 1e-6) << c.mode;
      ASSERT_NEAR(output[1][i], input[static_cast<std::size_t>(c.rightFrom)][i - kConverterDelay], 1e-6) << c.mode;
    }
  }
  DspMain processor;
  processor.setInputMode(7);
  EXPECT_EQ(processor.getInputMode(), 2);
}

TEST_F(DspMainRoad, MonoInputLeavesTheRightChannelSilentBeforeTheInputMode) {
  DspMain processor;
  processor.prepareToPlay(44100, kBlock);
  processor.setOutputLevelValue(0.5f);
  const Channels input = stereoTone(110.0, 0.05);
  juce::AudioBuffer<float> buffer(1, kBlock);
  juce::MidiBuffer midi;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < kBlock; ++i) buffer.setSample(0, i, static_cast<float>(input[0][static_cast<std::size_t>(round * kBlock + i)]));
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.processBlock(buffer, midi);
  }
  // The one channel comes out; with input mode 1 the silent right side would
  // have replaced it.
  EXPECT_NEAR(buffer.getSample(0, 100), input[0][3 * kBlock + 100 - kConverterDelay], 1e-6);
  processor.setInputMode(1);
  for (int round = 0; round < 2; ++round) {
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.processBlock(buffer, midi);
  }
  EXPECT_EQ(buffer.getMagnitude(0, kSettled / 4, kBlock - kSettled / 4), 0.0f);
}

}  // namespace
}  // namespace dsptest
