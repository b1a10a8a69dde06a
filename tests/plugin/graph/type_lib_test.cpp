/*
 * Tests TypeLib, an item bound by type name to an effect module. The checks cover its parameter,
 * step, text and pin answers, and the defaults it gives when no module binds. They also cover the
 * 768-byte blob it reads and rewrites, and the will-set rules and meter floor read from
 * descriptions served by FakeTypeResources. Tap tempo and the fixed stages (tuner, level stages,
 * patch and output level, converter) are tested too. Blobs are assembled by blob, independently of
 * the product's writer, so the stored layout itself is checked.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/graph/TypeLibFixed.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

using graphtest::FakeController;
using graphtest::FakeTypeResources;

std::unique_ptr<TypeLib> bind(const std::string& name, ItemControllerLink* controller = nullptr) {
  // Both trailing flags are passed as true for every item built by these tests.
  return std::make_unique<TypeLib>(name, controller, true, true);
}

// A blob built here, byte by byte, without the product's writer.
std::vector<std::uint8_t> blob(const std::string& name, const std::vector<std::uint32_t>& valueBits) {
  // Layout built here: 768 zero bytes. Name character i is placed at byte 2*i, and every odd byte
  // stays 0. Value i is written as four little-endian bytes at 640+4*i, so 32 values end exactly
  // at byte 768.
  std::vector<std::uint8_t> bytes(768, 0);
  for (std::size_t i = 0; i < name.size(); ++i) bytes[2 * i] = static_cast<std::uint8_t>(name[i]);
  for (std::size_t i = 0; i < valueBits.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[640 + 4 * i + b] = static_cast<std::uint8_t>(valueBits[i] >> (8 * b));
  return bytes;
}

// Keeps a float's raw bits, so values such as a particular NaN payload can be stored exactly.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

using TypeLibTest = graphtest::GraphTest;

// Only indices 0..31 are accepted. For 32, 39 and -1, setting, reading steps, counting steps and
// text all answer 0 or empty. Parameter 32 of the effect stays at 0.25 after an attempted set.
TEST_F(TypeLibTest, BindsAtMost32ParametersWithTheirStepTables) {
  auto item = bind("TestAllParams");
  ASSERT_TRUE(item->hasModule());
  EXPECT_EQ(item->getNumParams(), 32);
  const int expectedSteps[] = {1, 10, 100, 300, 300, 300, 300, 300, 1000000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(item->getStepCount(i), expectedSteps[i]) << "parameter " << i;
  for (int index : {32, 39, -1}) {
    item->setParamStep(index, 3, true);
    EXPECT_EQ(item->getParamStep(index, true), 0);
    EXPECT_EQ(item->getStepCount(index), 0);
    EXPECT_EQ(item->getParamFullText(index), "");
  }
  EXPECT_EQ(item->getEffect()->getParameter(32), 0.25f);
}

TEST_F(TypeLibTest, ItemsWithoutAModuleAnswerTheDefaults) {
  // These three names leave the item without a module. Such an item answers zero parameters, one
  // input and one output pin with formats 2 and 1, and chain input channel -1.
  for (const char* name : {"NoSuchType", "TestRefuses", "../TestAmp"}) {
    auto item = bind(name);
    EXPECT_EQ(item->getNumParams(), 0) << name;
    EXPECT_EQ(item->getNumInputPins(), 1);
    EXPECT_EQ(item->getNumOutputPins(), 1);
    EXPECT_EQ(item->getInputPinFormat(0), 2);
    EXPECT_EQ(item->getOutputPinFormat(0), 1);
    EXPECT_EQ(item->getChainInputChannel(), -1);
  }
  // TestNegativeParams does bind a module, yet the item reports 0 parameters.
  auto negative = bind("TestNegativeParams");
  EXPECT_TRUE(negative->hasModule());
  EXPECT_EQ(negative->getNumParams(), 0);
  auto missing = bind("NoSuchType");
  double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  double* in[2] = {a, a};
  double* out[2] = {b, b};
  // With no module, process leaves the output buffer exactly as it was.
  missing->process(in, out, 4);
  EXPECT_EQ(b[3], 8.0);  // untouched
}

TEST_F(TypeLibTest, PinAnswersAreKeptToWhatAGraphCanWire) {
  // Whatever TestBadPins's module reports, the item's pin counts, formats and channels come out at
  // these values.
  auto item = bind("TestBadPins");
  EXPECT_EQ(item->getNumInputPins(), 3);
  EXPECT_EQ(item->getNumOutputPins(), 2);
  EXPECT_EQ(item->getInputPinFormat(0), 2);
  EXPECT_EQ(item->getOutputPinFormat(0), 1);
  EXPECT_EQ(item->getInputPinChannel(0), 3);
  EXPECT_EQ(item->getOutputPinChannel(0), 0);
  EXPECT_EQ(item->getChainInputChannel(), -1);
}

TEST_F(TypeLibTest, StepsAreStoredOnlyWhenAsked) {
  auto item = bind("TestAllParams");
  // A step sent with false reaches the module but is not stored. The stored step still converts
  // the initial 0.25 through parameter 1's table, until a step is set with true.
  item->setParamStep(1, 7, false);
  EXPECT_EQ(item->getParamStep(1, false), 7);
  EXPECT_EQ(item->getParamStep(1, true), item->getPropLib(1)->toStep(0.25f));
  item->setParamStep(1, 4, true);
  EXPECT_EQ(item->getParamStep(1, true), 4);
  // Restoring puts the initial 0.25 back both in the item's current value and in the module's
  // parameter.
  item->restoreInitialValues();
  EXPECT_EQ(item->getCurrentValue(1), 0.25f);
  EXPECT_EQ(item->getEffect()->getParameter(1), 0.25f);
}

TEST_F(TypeLibTest, TextsJoinNameDisplayAndLabelAndStayWithin64Characters) {
  auto item = bind("TestAllParams");
  // Full text is the name, a space, then the display text and the label. Names are cut to 64
  // characters.
  EXPECT_EQ(item->getParamFullText(0), "Prm0 :  1.00dB");
  EXPECT_EQ(item->getParamName(5), std::string(64, 'N'));
  EXPECT_EQ(item->getParamLabel(0), "dB");
  // Step text converts through parameter 2's own 100-step table, so step 100 shows 1.00.
  EXPECT_EQ(item->getStepText(2, 50), " 0.50dB");  // the middle of 100 steps
  EXPECT_EQ(item->getStepText(2, 100), " 1.00dB");
  EXPECT_EQ(item->getStepText(0, 0), " 0.00dB");
}

TEST_F(TypeLibTest, BlobsReadBackAndAreRewrittenIdentically) {
  std::vector<std::uint32_t> values(32);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = bits(0.03f * static_cast<float>(i));
  values[0] = bits(0.75f);
  values[7] = bits(42.0f);  // a slot TestAmp lacks keeps what was stored
  values[9] = 0x7FC01234;   // as does a NaN there
  // A bound type, an unknown type and a path-like name must all rewrite byte for byte. Stored
  // values survive even where no module is bound.
  for (const char* name : {"TestAmp", "NoSuchType", "../TestAmp"}) {
    const std::vector<std::uint8_t> stored = blob(name, values);
    std::unique_ptr<TypeLib> item(TypeLib::readTypeLibBlob(stored.data(), nullptr));
    EXPECT_EQ(item->getTypeName(), name);
    std::vector<std::uint8_t> rewritten;
    item->writeTypeLibBlob(rewritten);
    EXPECT_EQ(rewritten, stored) << name;
  }
  const std::vector<std::uint8_t> amp = blob("TestAmp", values);
  std::unique_ptr<TypeLib> item(TypeLib::readTypeLibBlob(amp.data(), nullptr));
  ASSERT_TRUE(item->hasModule());
  // Slot 0's stored 0.75 is sent to the bound module.
  EXPECT_EQ(item->getEffect()->getParameter(0), 0.75f);
  EXPECT_EQ(item->getEffect()->getParameter(7), 0.3f);  // never sent to the module
}

TEST_F(TypeLibTest, BlobValuesReachTheModuleOnlyAsNumbersFrom0To1) {
  const std::vector<std::uint8_t> stored =
      blob("TestAllParams", {bits(std::numeric_limits<float>::quiet_NaN()), bits(1.5f), bits(-2.0f), bits(0.5f)});
  std::unique_ptr<TypeLib> item(TypeLib::readTypeLibBlob(stored.data(), nullptr));
  // Blob values are clamped before reaching the module: 1.5 becomes 1 and -2 becomes 0. A NaN is
  // replaced by parameter 0's initial value.
  const float expected[] = {1.0f /* initial value */, 1.0f, 0.0f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(item->getCurrentValue(i), expected[i]) << i;
    EXPECT_EQ(item->getEffect()->getParameter(i), expected[i]) << i;
  }
  // Loading a value does not change the parameter's initial value.
  EXPECT_EQ(item->getInitialValue(1), 0.25f);
}

// The reader takes the low byte of each two-byte character. It stops at the first zero low byte or
// after 255 characters. The writer cuts a 400-character name to 255 and leaves byte 510, the low
// byte of a 256th character, at 0.
TEST(TypeLibBlob, NamesEndAtTheFirstZeroLowByteAndAfter255Characters) {
  std::vector<std::uint8_t> bytes = blob(std::string(300, 'x'), {});
  EXPECT_EQ(readTypeLibBlobData(bytes.data()).name, std::string(255, 'x'));
  bytes = blob("Amp", {});
  bytes[3] = 0x41;  // 'm' with a high byte: still 'm'
  bytes[4] = 0;
  // Byte 4 is the low byte of the third character. Zeroing it ends the name even though byte 5 is
  // non-zero.
  bytes[5] = 0x04;  // a character whose low byte is 0 ends the name
  EXPECT_EQ(readTypeLibBlobData(bytes.data()).name, "Am");
  TypeLibBlobData data;
  data.name = std::string(400, 'y');
  std::vector<std::uint8_t> written;
  appendTypeLibBlobData(data, written);
  ASSERT_EQ(written.size(), 768u);
  EXPECT_EQ(readTypeLibBlobData(written.data()).name, std::string(255, 'y'));
  EXPECT_EQ(written[510], 0);
}

TEST_F(TypeLibTest, LegacyNamesInBlobsAreMapped) {
  // A blob naming OctaveDivider is read as type Octave and binds that module.
  const std::vector<std::uint8_t> stored = blob("OctaveDivider", {});
  std::unique_ptr<TypeLib> item(TypeLib::readTypeLibBlob(stored.data(), nullptr));
  EXPECT_EQ(item->getTypeName(), "Octave");
  EXPECT_TRUE(item->hasModule());
}

class TypeLibDescriptionTest : public TypeLibTest {
protected:
  // Installs resources as the process-wide description source for each test and removes it
  // afterwards, so other suites see no descriptions.
  TypeLibDescriptionTest() { setProcessTypeResources(&resources); }
  ~TypeLibDescriptionTest() override { setProcessTypeResources(nullptr); }
  FakeTypeResources resources;
};

TEST_F(TypeLibDescriptionTest, WillSetRulesSetTheirTargets) {
  resources.descriptions["TestAllParams"] = R"(<EfxType><Ctrls>
      <Ctrl prm="1"><SetWhenEdited>
        <WillSet><Prm>2</Prm><To>5</To></WillSet>
        <WillSet><Prm>40</Prm><To>1</To></WillSet>
        <WillSet><To>1</To></WillSet>
      </SetWhenEdited></Ctrl>
      <Ctrl prm="3"><SetWhenEdited><WillSet><Prm>4</Prm></WillSet></SetWhenEdited></Ctrl>
    </Ctrls></EfxType>)";
  auto item = bind("TestAllParams");
  // All four WillSet entries become rules. That includes the one aimed at parameter 40 and the one
  // with no Prm.
  ASSERT_EQ(item->getWillSetRules().size(), 4u);
  // The step is converted with the edited parameter's table (10 steps).
  item->setParamStep(1, 3, false);
  // Step 5 converted with parameter 1's 10-step table gives 0.5. It reaches the module at once,
  // but is stored for parameter 2 only when the edit itself is stored.
  EXPECT_EQ(item->getEffect()->getParameter(2), 0.5f);
  EXPECT_EQ(item->getCurrentValue(2), 0.25f);
  item->setParamStep(1, 3, true);
  EXPECT_EQ(item->getCurrentValue(2), 0.5f);
  // The rule on parameter 3 gives no To, and sends parameter 4 to 0.
  item->setParamStep(3, 100, true);
  EXPECT_EQ(item->getCurrentValue(4), 0.0f);
  // A bound item holds one reference on its description and releases it when destroyed.
  EXPECT_EQ(resources.references["TestAllParams"], 1);
  item.reset();
  EXPECT_EQ(resources.references["TestAllParams"], 0);
}

TEST_F(TypeLibDescriptionTest, RulesAreReadAsEveryOtherLookupReadsTheDescription) {
  // Tags in another letter case are found, and a value is the element's own
  // text: a nested element's text does not join it.
  resources.descriptions["TestAllParams"] = R"(<EfxType><ctrls>
      <CTRL prm="1"><setwhenedited>
        <willSet><PRM>2<Note>9</Note></PRM><to> 5 </to></willSet>
      </setwhenedited></CTRL>
    </ctrls></EfxType>)";
  auto item = bind("TestAllParams");
  ASSERT_EQ(item->getWillSetRules().size(), 1u);
  EXPECT_EQ(item->getWillSetRules()[0].controlParam, 1);
  EXPECT_EQ(item->getWillSetRules()[0].targetParam, 2);
  // The To text ' 5 ' is read as step 5 despite the surrounding spaces.
  EXPECT_EQ(item->getWillSetRules()[0].step, 5);
}

TEST_F(TypeLibDescriptionTest, MeterFloorComesFromTheDescription) {
  // Without a description the floor is -20. Each meter is built after the description changes, so
  // it reads the current one.
  EXPECT_EQ(TypeLibVU().getLevelDispMin(), -20);
  resources.descriptions["VUMeter"] =
      R"(<EfxType><Ctrls><Ctrl index="1"><DispMin>-3</DispMin></Ctrl><Ctrl index="0"><DispMin> -40 </DispMin></Ctrl></Ctrls></EfxType>)";
  EXPECT_EQ(TypeLibVU().getLevelDispMin(), -40);
  // Text that does not parse falls back to -20.
  resources.descriptions["VUMeter"] = "not xml";
  EXPECT_EQ(TypeLibVU().getLevelDispMin(), -20);
}

TEST_F(TypeLibTest, TapTempoSetsTheModuleTime) {
  auto item = bind("TestAllParams");
  double now = 0.0;
  // The clock is replaced by a lambda over now, so tap intervals are exact.
  item->setTapClock([&] { return now; });
  const float before = item->getCurrentValue(9);
  item->tap(9, true);
  EXPECT_EQ(item->getCurrentValue(9), before);  // the first tap only starts the timer
  now += 600.0;
  item->tap(9, true);
  EXPECT_FLOAT_EQ(item->getCurrentValue(9), 0.02f);  // 200 ms / 10 s
  // setTime writes the time directly; 2.0 gives 0.2 on the same scale as the tap.
  item->setTime(9, 2.0);
  EXPECT_FLOAT_EQ(item->getCurrentValue(9), 0.2f);
}

std::vector<double> sine(double hz, int n) {
  std::vector<double> samples(static_cast<std::size_t>(n));
  // A unit-amplitude sine at 44100 Hz, sampled at the middle of each period (i + 0.5), so the
  // first sample is not zero.
  for (int i = 0; i < n; ++i) samples[i] = std::sin(2.0 * std::numbers::pi * hz * (i + 0.5) / 44100.0);
  return samples;
}

TEST_F(TypeLibTest, TheTunerStagePostsPitchesAndGetsNotes) {
  TunerLib tunerLib;
  FakeController controller;
  TypeLibTuner tuner(&controller);
  tuner.setSampleRate(44100.0);
  std::vector<double> tone = sine(441.0, 4410), out(4410);
  double* in[2] = {tone.data(), tone.data()};
  double* outs[2] = {out.data(), out.data()};

  // A pitch is still posted here; two blocks give two entries below.
  tuner.process(in, outs, 4410);  // no tuner object: the note cannot be told
  EXPECT_EQ(tuner.getListener()->note, 0);
  controller.tuner = &tunerLib;
  tuner.process(in, outs, 4410);
  ASSERT_EQ(controller.pitches.size(), 2u);
  EXPECT_NEAR(controller.pitches[1], 441.0, 1.0);
  // 441 Hz lies within 1 Hz of 440 and is reported as note 10.
  EXPECT_EQ(tuner.getListener()->note, 10);  // A

  std::vector<double> silence(64, 0.0);
  double* quiet[2] = {silence.data(), silence.data()};
  tuner.process(quiet, outs, 64);  // pitch 0: no frequency
  EXPECT_EQ(tuner.getListener()->note, 0);
}

TEST_F(TypeLibTest, ModulesCanAskForAPanelRefresh) {
  FakeController controller;
  auto item = bind("TestAllParams", &controller);
  // For TestAllParams, setting parameter 10 to step 150 makes the module ask for a refresh. The
  // controller records this item with 50.
  item->setParamStep(10, 150, true);
  ASSERT_EQ(controller.uiUpdates.size(), 1u);
  EXPECT_EQ(controller.uiUpdates[0].first, item.get());
  EXPECT_EQ(controller.uiUpdates[0].second, 50);
}

// Each level is answered once: 0 before any block, then the level the last
// block left, -1 until another block runs. A stage without its module
// answers 0 once, then -1.
TEST_F(TypeLibTest, LevelStagesAnswerEachLevelOncePerBlock) {
  TypeLibInMaster master;
  EXPECT_EQ(master.takeLevel(0), 0.0f);
  EXPECT_EQ(master.takeLevel(0), -1.0f);
  const auto run = [&](double left, double right) {
    std::vector<double> l(32, left), r(32, right), outL(32), outR(32);
    double* in[2] = {l.data(), r.data()};
    double* out[2] = {outL.data(), outR.data()};
    master.process(in, out, 32);
  };
  // Constant blocks give peaks equal to their magnitudes, here 0.5 on the left.
  run(0.5, -0.25);
  EXPECT_EQ(master.takeLevel(0), 0.5f);
  EXPECT_EQ(master.takeLevel(0), -1.0f);
  // Only the later block's peaks remain; the earlier 0.125 and 0.75 are replaced.
  run(0.125, -0.75);
  run(0.375, -0.625);
  EXPECT_EQ(master.takeLevel(1), 0.625f);
  EXPECT_EQ(master.takeLevel(0), 0.375f);
  EXPECT_EQ(master.takeLevel(1), -1.0f);
  // Any index other than 0 or 1 answers -1.
  for (int index : {2, -1}) EXPECT_EQ(master.takeLevel(index), -1.0f) << index;

  TypeLibLevelStage<1> missing("NoSuchType");
  ASSERT_FALSE(missing.hasModule());
  std::vector<double> samples(8, 0.5);
  double* io[2] = {samples.data(), samples.data()};
  missing.process(io, io, 8);
  EXPECT_EQ(missing.takeLevel(0), 0.0f);
  missing.process(io, io, 8);
  EXPECT_EQ(missing.takeLevel(0), -1.0f);
}

// The level stages' peaks against a plain scan, at lengths around the
// modules' vector widths, with the loudest sample first, inside and last, a
// NaN (which never counts) and a sample beyond full scale (captured as 1).
TEST_F(TypeLibTest, LevelStagesCaptureThePeakOfEverySampleAtAnyLength) {
  // Reference peak: the largest |x|, clamped to 1. A NaN compares false and never raises it, and
  // an empty block gives 0.
  const auto plainPeak = [](const std::vector<double>& samples) {
    double peak = 0.0;
    for (double x : samples)
      if (std::fabs(x) > peak) peak = std::fabs(x);
    return static_cast<float>(std::min(peak, 1.0));
  };
  TypeLibInMaster master;
  TypeLibOutMaster output;  // parameter 2 at 0.5: unity gain
  TypeLibVU meter;
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 130}) {
    for (int where = 0; where < 5; ++where) {
      SCOPED_TRACE("n " + std::to_string(n) + " case " + std::to_string(where));
      std::vector<double> left(static_cast<std::size_t>(n)), right(left), outL(left), outR(left);
      for (int i = 0; i < n; ++i) {
        left[static_cast<std::size_t>(i)] = 0.4 * std::sin(0.7 * i);
        right[static_cast<std::size_t>(i)] = -0.3 * std::cos(1.3 * i);
      }
      if (n > 0) {
        // Cases 0, 1 and 2+ put the loud left sample first, in the middle or last. The loud right
        // sample sits at the mirrored index. Cases 3 and 4 add a NaN and a -1.5 sample.
        const std::size_t at = where == 0 ? 0 : where == 1 ? static_cast<std::size_t>(n / 2) : static_cast<std::size_t>(n - 1);
        left[at] = -0.9;
        right[static_cast<std::size_t>(n - 1) - at] = 0.8;
        if (where == 3) left[static_cast<std::size_t>(n / 3)] = std::numeric_limits<double>::quiet_NaN();
        if (where == 4) right[at] = -1.5;
      }
      double* in[2] = {left.data(), right.data()};
      double* out[2] = {outL.data(), outR.data()};
      master.process(in, out, n);
      output.process(in, out, n);
      meter.process(in, in, n);
      EXPECT_EQ(master.takeLevel(0), plainPeak(left));
      EXPECT_EQ(master.takeLevel(1), plainPeak(right));
      EXPECT_EQ(output.takeLevel(0), plainPeak(left));
      EXPECT_EQ(output.takeLevel(1), plainPeak(right));
      // The meter reports the larger of the two channels' peaks.
      EXPECT_EQ(meter.takeLevel(0), std::max(plainPeak(left), plainPeak(right)));
    }
  }
}

TEST_F(TypeLibTest, FixedStageAccessors) {
  TypeLibPatchLv level;
  // The patch level stage's value is parameter 0, and reset keeps it.
  level.setPatchLevel(0.8f);
  EXPECT_EQ(level.getLevelValue(), 0.8f);
  EXPECT_EQ(level.getCurrentValue(0), 0.8f);
  TypeLibOutMaster out;
  out.setOutputLevel(0.6f);
  // The output stage's level is parameter 2 of its module.
  EXPECT_EQ(out.getEffect()->getParameter(2), 0.6f);
  out.setOutputLevelStep(300);
  EXPECT_EQ(out.getOutputLevelStep(), 300);
  level.reset();  // flushes the module and keeps parameter 0
  EXPECT_EQ(level.getLevelValue(), 0.8f);

  TypeLibFsChkIn converter;
  converter.setModuleSampleRate(48000.0);
  EXPECT_EQ(converter.getConverterRate(), 48000.0f);
  converter.setConverterLink(17);
  EXPECT_EQ(converter.getConverterLink(), 17);
  // A stage whose module does not bind answers 0 for both rate and level.
  TypeLibFixed missing("NoSuchStage");
  EXPECT_EQ(missing.getConverterRate(), 0.0f);
  EXPECT_EQ(missing.getLevelValue(), 0.0f);
}

}  // namespace
