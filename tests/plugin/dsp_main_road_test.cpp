// The processing road with the fixed stages bound: what reaches the output,
// the input modes, the rate check and its alert, buffers for an up-converting
// input stage, and each instance's own sizes for its items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>

#include "plugin/core/controller/InstController.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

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

// At output level 0.5 every stage of the blank road has unity gain, so each
// sample comes out as it went in, two samples later, to the last bit: the
// conversions, the converters and the stages keep every sample at any block
// length, including blocks cut at MIDI events and one-sample blocks.
TEST_F(DspMainRoad, TheBlankRoadCarriesEverySampleExactlyAtAnyBlockLength) {
  DspMain processor;
  processor.prepareToPlay(44100, kBlock);
  processor.setOutputLevelValue(0.5f);
  const Channels input = stereoTone(110.0, 0.1, -0.5);
  const int total = static_cast<int>(input[0].size());
  const int lengths[] = {1, 7, 61, 64, 65, 3, 256, 2, 100};
  juce::MidiBuffer cut;
  cut.addEvent(juce::MidiMessage::controllerEvent(1, 100, 0), 5);
  cut.addEvent(juce::MidiMessage::controllerEvent(1, 100, 0), 20);
  Channels output(2, std::vector<double>(input[0].size()));
  juce::AudioBuffer<float> buffer(2, kBlock);
  for (int start = 0, k = 0; start < total; ++k) {
    const int n = std::min(lengths[k % std::size(lengths)], total - start);
    buffer.setSize(2, n, false, false, true);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) buffer.setSample(c, i, static_cast<float>(input[c][static_cast<std::size_t>(start + i)]));
    juce::MidiBuffer events(k % 2 == 0 ? cut : juce::MidiBuffer());
    {
      const juce::ScopedLock lock(processor.getCallbackLock());
      processor.processBlock(buffer, events);
    }
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) output[c][static_cast<std::size_t>(start + i)] = buffer.getSample(c, i);
    start += n;
  }
  for (std::size_t i = kSettled; i < input[0].size(); ++i)
    for (int c = 0; c < 2; ++c)
      ASSERT_EQ(output[c][i], static_cast<float>(input[c][i - kConverterDelay])) << c << " " << i;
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

namespace dsptest {
namespace {

// Converter modules under the input stage's name, and what the rate check
// makes of them.
TEST_F(DspMainRoad, InternalRateComesFromTheInputConverterAndIsChecked) {
  struct Case {
    const char* converter;  // the module standing as "InFsChk"
    double hostRate;
    double internalRate;    // told to the patches and the input master
    double outputRate;      // told to the output master and the VU stage
    bool alert;
  };
  const Case cases[] = {
      {"InFsChk", 44100, 44100, 44100, false},
      {"InFsChk", 96000, 96000, 96000, false},
      {"InFsChk", 32000, 44100, 32000, false},        // converted to a supported rate
      {"InFsChkDouble", 48000, 96000, 48000, false},
      {"InFsChkDouble", 32000, 64000, 32000, true},   // unsupported: alert, and it runs
      {"PuSelect", 48000, 44100, 44100, false},       // reports 0: only the converters change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.converter) + " at " + std::to_string(c.hostRate));
    auto modules = standardStages();
    modules["InFsChk"] = c.converter;
    installModules(modules);
    resetSharedProcessingValues();
    alerts.messages.clear();
    {
      DspMain processor;
      processor.prepareToPlay(c.hostRate, kBlock);
      // Posted, never shown while preparation holds the callback lock.
      EXPECT_TRUE(alerts.messages.empty());
      pumpMessages();
      EXPECT_EQ(alerts.messages.size(), c.alert ? 1u : 0u);
      if (c.alert) {
        EXPECT_EQ(alerts.messages[0], DspMain::kRateAlert);
      }
      EXPECT_EQ(processor.getInternalRate(), c.internalRate);
      EXPECT_EQ(sharedSampleRate(), c.internalRate);
      EXPECT_EQ(processor.getEditedPatch()->getFormat().sampleRate, c.internalRate);
      EXPECT_EQ(processor.getStoredPatch()->getFormat().sampleRate, c.internalRate);
      EXPECT_EQ(processor.getInMaster()->getFormat().sampleRate, c.internalRate);
      EXPECT_EQ(processor.getOutMaster()->getFormat().sampleRate, c.outputRate);
      EXPECT_EQ(processor.getVuStage()->getFormat().sampleRate, c.outputRate);
      const Channels output = process(processor, stereoTone(110.0, 0.05), kBlock);
      for (const auto& channel : output)
        for (double sample : channel) ASSERT_TRUE(std::isfinite(sample));
    }
  }
}

// An up-converting input stage doubles the samples of each piece: the rate
// buffers hold them, and the stages at the internal rate are told a block
// that long (the input master here trusts its block size).
TEST_F(DspMainRoad, UpConvertedPiecesFitTheBuffersAndTheStagesBlockSizes) {
  auto modules = standardStages();
  modules["InFsChk"] = "InFsChkDouble";
  modules["inMaster"] = "TestStrictBlock";
  installModules(modules);
  DspMain processor;
  processor.prepareToPlay(44100, kBlock);
  EXPECT_GE(processor.roadCapacity(), 2 * kBlock + 1);
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 100);
  const Channels output = process(processor, stereoTone(110.0, 0.05), kBlock, midi);
  for (const auto& channel : output)
    for (double sample : channel) ASSERT_TRUE(std::isfinite(sample));
  EXPECT_EQ(processor.getInMaster()->getEffect()->getParameter(0), 0.0f) << "the input master saw a longer block";
}

// Without converter modules the internal rate stays at 44100 whatever the
// host's rate, and each piece reaches the internal-rate stages unconverted:
// the buffers hold the whole host block and the input master is told a block
// that long, so the input comes out as it went in, at every host rate.
TEST_F(DspMainRoad, WithoutConvertersEveryHostRatePassesTheWholeBlock) {
  installModules({{"inMaster", "TestStrictBlock"}});
  const Channels input = stereoTone(110.0, 0.05, -0.5);
  for (const double hostRate : {44100.0, 48000.0, 96000.0, 32000.0}) {
    SCOPED_TRACE(hostRate);
    DspMain processor;
    processor.prepareToPlay(hostRate, kBlock);
    EXPECT_EQ(processor.getInternalRate(), 44100.0);
    const Channels output = process(processor, input, kBlock);
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < input[0].size(); ++i)
        ASSERT_EQ(output[static_cast<std::size_t>(c)][i], static_cast<float>(input[static_cast<std::size_t>(c)][i]))
            << c << " " << i;
    EXPECT_EQ(processor.getInMaster()->getEffect()->getParameter(0), 0.0f) << "the input master saw a longer block";
  }
}

// The tuner stage runs while the editor's flags say its page is shown, on
// the audio thread and on the message thread alike (a host may process on
// either), whether or not an editor object answers there.
TEST_F(DspMainRoad, TheTunerStageRunsWhileTheEditorsFlagsShowItsPageOnEveryThread) {
  const struct {
    bool open, tunerPage, messageThread, runs;
  } cases[] = {
      {false, true, true, false}, {true, false, true, false}, {true, true, true, true},
      {true, true, false, true},  {true, false, false, false}, {false, true, false, false},
  };
  const Channels input = stereoTone(110.0, 0.02);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "open " << c.open << " tuner page " << c.tunerPage << " message thread "
                                      << c.messageThread);
    DspMain processor;
    processor.prepareToPlay(44100, kBlock);
    processor.getController()->setEditorOpen(c.open);
    processor.getController()->setTunerPageShown(c.tunerPage);
    if (c.messageThread)
      process(processor, input, kBlock);
    else
      std::thread([&] { process(processor, input, kBlock); }).join();
    EXPECT_EQ(processor.getTunerStage() != nullptr, c.runs);
    processor.getController()->setEditorOpen(false);
  }
}

// Two instances at different block sizes: the one prepared last publishes
// its size process-wide; the other switches to its stored patch, whose
// items must still be told its own block size.
TEST_F(DspMainRoad, EachInstanceGivesItsPatchesItsOwnBlockSize) {
  writeBank("Strict", std::vector<recordtest::Bytes>(128, chainRecord("strict", {"TestStrictBlock"})));
  DspMain large;
  DspMain small;
  large.prepareToPlay(44100, 512);
  ASSERT_TRUE(large.getPatchManager().selectBank(0));
  large.setCurrentProgram(3);
  small.prepareToPlay(44100, 64);
  EXPECT_EQ(sharedBlockSize(), 64);
  large.selectWorkingPatch(1);
  ASSERT_TRUE(large.isStoredPatchCurrent());
  EXPECT_GE(large.getStoredPatch()->getFormat().blockSize, 512);
  TypeLib* strict = large.getStoredPatch()->getChainItem(0, 0);
  ASSERT_NE(strict, nullptr);
  const Channels output = process(large, stereoTone(110.0, 0.05), 512);
  process(small, stereoTone(110.0, 0.05), 64);
  for (const auto& channel : output)
    for (double sample : channel) ASSERT_TRUE(std::isfinite(sample));
  EXPECT_EQ(strict->getEffect()->getParameter(0), 0.0f);
  EXPECT_GE(strict->getEffect()->getBlockSize(), 512);
  strict->release();
}

// A bank slot's amplifier model (amplifier, cabinet, microphone as a record
// saved from untouched parts holds them) sounds as the same model that the
// editor's operations build in another instance: the record keeps every
// part, its values and the wires between them.
TEST_F(DspMainRoad, ABankSlotsAmplifierModelSoundsAsTheSameModelBuiltPartByPart) {
  const recordtest::Bytes record = recordtest::record(
      "amp", 0, recordtest::blankAssignBlock(),
      recordtest::graphBlock(recordtest::seriesGraph({recordtest::container("TestAmp", "TestCabi", "TestMic")})));
  writeBank("Amps", std::vector<recordtest::Bytes>(128, record));
  DspMain fromBank;
  DspMain built;
  ASSERT_TRUE(fromBank.ensureInitialised() && fromBank.getPatchManager().selectBank(0));
  fromBank.setCurrentProgram(5);
  fromBank.prepareToPlay(44100, kBlock);
  built.prepareToPlay(44100, kBlock);
  Patch& patch = *built.getEditedPatch();
  const ProcessingFormat format = patch.getFormat();
  patch.replaceAmpModelPart(Patch::ampPart, new TypeLib("TestAmp", nullptr, true, false, format));
  patch.replaceAmpModelPart(Patch::cabinetPart, new TypeLib("TestCabi", nullptr, true, false, format));
  patch.replaceAmpModelPart(Patch::micPart, new TypeLib("TestMic", nullptr, true, false, format));
  const Channels input = stereoTone(110.0, 0.2);
  const Channels loaded = process(fromBank, input, kBlock);
  const Channels wanted = process(built, input, kBlock);
  // The cabinet's filter forgets the different fades within a few hundred samples.
  constexpr std::size_t kForgotten = 4096;
  double peak = 0.0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = kForgotten; i < input[0].size(); ++i) {
      ASSERT_NEAR(loaded[c][i], wanted[c][i], 1e-9) << c << " " << i;
      peak = std::max(peak, std::abs(loaded[c][i]));
    }
  EXPECT_GT(peak, 0.1);
}

}  // namespace
}  // namespace dsptest
