/*
 * Unit tests for Octave, driven both directly and through its effect record. They cover its
 * identity and pin answers, parameter texts and properties, programs, and processing. Processing
 * tests push one block per call through octave_test::run, after Prepared has set a rate and a
 * block size. They check the rate gate, the bypass fade between the dry and effect paths, the
 * per-block level ramps, slicing of long blocks, the caller's floating-point mode, and the
 * sub-octaves below a plucked note. BypassFade is also tested on its own through fill, state and
 * modes.
 */
#include "modules/octave/octave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <xmmintrin.h>

#include "modules/octave/octave_filter_banks.h"
#include "tests/modules/octave_test_support.h"
#include "tests/support/plucked_note.h"

namespace {

using octave_test::run;
using octave_test::testHost;

constexpr double kRate = 44100.0;
constexpr int kFade = 705;  // floor(44100 * 0.016)

// The buffer starts zeroed, so an opcode that writes nothing reads back as an empty string.
std::string text(Octave& effect, VstInt32 opcode, VstInt32 index = 0) {
  char buffer[65] = {};
  effect.dispatcher(opcode, index, 0, buffer, 0.0f);
  return buffer;
}

// The rate is set before the block size. Until a rate is accepted, input passes through unchanged
// (see UnusableRatesAreIgnored below).
struct Prepared {
  Octave effect{testHost};
  explicit Prepared(VstInt32 blockSize = 512, double rate = kRate) {
    effect.setSampleRate(static_cast<float>(rate));
    effect.setBlockSize(blockSize);
  }
};

TEST(Octave, Identity) {
  Octave effect(testHost);
  char name[65] = {};
  ASSERT_TRUE(effect.getEffectName(name));
  EXPECT_STREQ(name, "ZAR Ovuzoz");
  ASSERT_TRUE(effect.getProductString(name));
  EXPECT_STREQ(name, "ZAR Ovuzoz");
  ASSERT_TRUE(effect.getVendorString(name));
  EXPECT_STREQ(name, "Yelt Corporation");
  EXPECT_EQ(effect.getVendorVersion(), 1000);
  EXPECT_EQ(effect.getPlugCategory(), 1);

  const AEffect* record = effect.getAeffect();
  EXPECT_EQ(record->magic, kEffectMagic);
  // The record's object points at the AudioEffect base subobject, not at the Octave object itself.
  EXPECT_EQ(record->object, static_cast<void*>(static_cast<AudioEffect*>(&effect)));
  // The four characters are packed high byte first into one 32-bit id.
  EXPECT_EQ(record->uniqueID, ('O' << 24) | ('C' << 16) | ('T' << 8) | 'V');
  EXPECT_EQ(record->numInputs, 1);
  EXPECT_EQ(record->numOutputs, 1);
  EXPECT_EQ(record->numPrograms, 16);
  EXPECT_EQ(record->numParams, 4);
  EXPECT_TRUE(record->flags & effFlagsCanDoubleReplacing);

  EXPECT_EQ(effect.getInputPinFormat(0), 1);
  EXPECT_EQ(effect.getOutputPinFormat(0), 1);
  EXPECT_EQ(effect.getNumInputPins(), 1);
  EXPECT_EQ(effect.getNumOutputPins(), 1);
  EXPECT_EQ(effect.getInputPinChannel(0), 0);
  EXPECT_EQ(effect.getOutputPinChannel(0), 0);
  EXPECT_EQ(effect.getChainInputChannel(), -1);
  EXPECT_EQ(effect.getTypeFlag(), 1);
  EXPECT_EQ(effect.reservedValue, 0.0);
}

TEST(Octave, StartsWithTheFirstProgram) {
  Octave effect(testHost);
  EXPECT_EQ(effect.getProgram(), 0);
  EXPECT_EQ(effect.getParameter(0), 1.0f);
  EXPECT_EQ(effect.getParameter(1), 0.25f);
  EXPECT_EQ(effect.getParameter(2), 0.25f);
  EXPECT_EQ(effect.getParameter(3), 1.0f);
  // Indices outside 0..3 read as 0, in both directions.
  EXPECT_EQ(effect.getParameter(4), 0.0f);
  EXPECT_EQ(effect.getParameter(-1), 0.0f);
}

struct TextCase {
  VstInt32 index;
  float value;
  const char* display;
};

// Displays show the value times ten with two decimals and a leading space, so 0.1234 gives " 1.23"
// and 123.456 gives " 1234.56". Parameter 0 shows "on" only at exactly 1.0. A value too large to
// display shows "Huge!".
TEST(Octave, ParameterTexts) {
  const TextCase cases[] = {
      {0, 1.0f, "on"},     {0, 0.999f, "off"},     {0, 0.0f, "off"},      {1, 0.25f, " 2.50"},
      {2, 0.0f, " 0.00"},  {3, 1.0f, " 10.00"},    {1, 0.1234f, " 1.23"}, {2, 0.5f, " 5.00"},
      {3, 1e9f, "Huge!"},  {1, 123.456f, " 1234.56"},
  };
  for (const TextCase& c : cases) {
    Octave effect(testHost);
    effect.setParameter(c.index, c.value);
    EXPECT_EQ(text(effect, effGetParamDisplay, c.index), c.display) << c.index << " " << c.value;
    char other[65] = {};
    effect.getParameterDisplayForValue(c.index, c.value, other);
    EXPECT_STREQ(other, c.display);
  }

  Octave effect(testHost);
  const char* names[] = {"On/Off", "1oct Lvl", "2oct Lvl", "Dry Lvl"};
  for (VstInt32 i = 0; i < 4; ++i) {
    EXPECT_EQ(text(effect, effGetParamName, i), names[i]);
    EXPECT_EQ(text(effect, effGetParamLabel, i), "");
  }
  // Unknown parameters leave the text alone.
  char untouched[65] = "keep";
  effect.getParameterDisplay(4, untouched);
  effect.getParameterName(-1, untouched);
  effect.getParameterDisplayForValue(9, 0.5f, untouched);
  EXPECT_STREQ(untouched, "keep");
}

TEST(Octave, ParameterProperties) {
  Octave effect(testHost);
  for (VstInt32 index = 0; index < 4; ++index) {
    YParameterProperties record;
    // Filling the record with 0xAB first means any byte the call leaves unwritten would fail the
    // checks below. These show that label, minInteger and the last future byte are zeroed, and
    // that moduleBytes is set to 1 at [0] and 0 at [3].
    std::memset(&record, 0xAB, sizeof record);
    ASSERT_TRUE(effect.getParameterProperties(index, &record.properties));
    if (index == 0) {
      EXPECT_EQ(record.properties.flags, kVstParameterIsSwitch);
      EXPECT_EQ(record.properties.stepFloat, 0.0f);
    } else {
      EXPECT_EQ(record.properties.flags, kVstParameterUsesFloatStep);
      EXPECT_EQ(record.properties.stepFloat, 1.0f);
    }
    EXPECT_EQ(record.properties.label[0], 0);
    EXPECT_EQ(record.properties.minInteger, 0);
    EXPECT_EQ(record.properties.future[15], 0);
    EXPECT_EQ(record.moduleBytes[0], 1);
    EXPECT_EQ(record.moduleBytes[3], 0);
  }
  // A refused index must leave the record as it was, so flags keeps its 77. A null record is
  // refused as well.
  YParameterProperties record{};
  record.properties.flags = 77;
  EXPECT_FALSE(effect.getParameterProperties(4, &record.properties));
  EXPECT_FALSE(effect.getParameterProperties(-1, &record.properties));
  EXPECT_EQ(record.properties.flags, 77);
  EXPECT_FALSE(effect.getParameterProperties(0, nullptr));
}

// A plain VST host passes only the published 152 bytes; the module writes 156
// into its own record (AddressSanitizer would see an overrun here).
TEST(Octave, ParameterPropertiesThroughTheEffectRecord) {
  Octave effect(testHost);
  auto* published = new VstParameterProperties{};
  AEffect* record = effect.getAeffect();
  EXPECT_EQ(record->dispatcher(record, effGetParameterProperties, 2, 0, published, 0.0f), 1);
  EXPECT_EQ(published->flags, kVstParameterUsesFloatStep);
  EXPECT_EQ(record->dispatcher(record, effGetParameterProperties, 7, 0, published, 0.0f), 0);
  delete published;
}

TEST(Octave, ProgramNames) {
  Octave effect(testHost);
  // effSetProgram takes the program number in the value argument, not the index. The current
  // program's default name is numbered from 1, so program 2 reads "Init 3".
  effect.dispatcher(effSetProgram, 0, 2, nullptr, 0.0f);
  EXPECT_EQ(text(effect, effGetProgramName), "Init 3");
  char indexed[65] = {};
  ASSERT_EQ(effect.dispatcher(effGetProgramNameIndexed, 2, 0, indexed, 0.0f), 1);
  EXPECT_STREQ(indexed, "Init");

  char low[] = "Low";
  effect.dispatcher(effSetProgramName, 0, 0, low, 0.0f);
  EXPECT_EQ(text(effect, effGetProgramName), "Low");
  // Renaming changes the current program, 2, so its indexed name follows. There are 16 programs,
  // so 16 and -1 are refused.
  ASSERT_TRUE(effect.getProgramNameIndexed(0, 2, indexed));
  EXPECT_STREQ(indexed, "Low");
  EXPECT_FALSE(effect.getProgramNameIndexed(0, 16, indexed));
  EXPECT_FALSE(effect.getProgramNameIndexed(0, -1, indexed));

  effect.dispatcher(effSetProgram, 0, 15, nullptr, 0.0f);
  EXPECT_EQ(text(effect, effGetProgramName), "Init 16");

  // At most 23 characters are kept; byte 23 stays NUL.
  char longName[] = "abcdefghijklmnopqrstuvwxyz";
  effect.setProgramName(longName);
  EXPECT_EQ(text(effect, effGetProgramName), "abcdefghijklmnopqrstuvw");
}

// setProgram only changes the number: values stay as they were, and later setParameter calls write
// into the new program. selectProgram also loads that program's stored values into the parameters.
TEST(Octave, SetProgramStoresTheNumberAndSelectProgramPushesValues) {
  Octave effect(testHost);
  effect.setParameter(1, 0.9f);  // program 0 now holds 0.9
  effect.setProgram(3);
  EXPECT_EQ(effect.getParameter(1), 0.9f);
  effect.setParameter(2, 0.6f);  // stored into program 3
  effect.selectProgram(0);
  EXPECT_EQ(effect.getProgram(), 0);
  EXPECT_EQ(effect.getParameter(1), 0.9f);
  EXPECT_EQ(effect.getParameter(2), 0.25f);
  effect.selectProgram(3);
  EXPECT_EQ(effect.getParameter(2), 0.6f);
  EXPECT_EQ(effect.getParameter(0), 1.0f);
}

TEST(Octave, UnusableRatesAreIgnoredAndInputPassesUntilARateIsAccepted) {
  Octave effect(testHost);
  const std::vector<double> input = {0.5, -0.25, 0.125, 1.0};
  EXPECT_EQ(run(effect, input), input);
  // Each of these is refused: zero, negative, below 1, above 1000000, NaN and infinity.
  // currentRate stays -1, and processing stays a straight copy.
  for (float rate : {0.0f, -44100.0f, 0.5f, 1000001.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    effect.setSampleRate(rate);
    EXPECT_EQ(effect.currentRate(), -1.0) << rate;
    EXPECT_EQ(run(effect, input), input) << rate;
  }
  // In place too.
  std::vector<double> buffer = input;
  double* p = buffer.data();
  effect.processDoubleReplacing(&p, &p, 4);
  EXPECT_EQ(buffer, input);
}

TEST(Octave, LowestRateHasAOneSampleFade) {
  // At a rate of 1 Hz, 16 ms rounds down to 0 samples, yet the fade still lasts one sample. After
  // switching off, sample 7 already holds the dry input exactly.
  Prepared prepared(64, 1.0);
  ASSERT_EQ(prepared.effect.currentRate(), 1.0);
  EXPECT_EQ(prepared.effect.bypassFade()->length, 1);
  prepared.effect.setParameter(0, 0.0f);
  auto out = run(prepared.effect, std::vector<double>(8, 0.5));
  for (double v : out) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(out[7], 0.5);
}

TEST(Octave, OffGivesTheDryInputWhateverTheLevels) {
  Prepared prepared;
  Octave& effect = prepared.effect;
  effect.setParameter(0, 0.0f);
  for (VstInt32 i = 1; i < 4; ++i) effect.setParameter(i, 1.0f);
  auto input = octave_test::pluckedTone(110.0, kRate, 0.2);
  EXPECT_EQ(run(effect, input), input);
}

// With a constant input, only dry level up and both octave levels at 0 since
// the previous block, both paths carry the input: the output is the fade gain.
TEST(Octave, SwitchChangeFadesOldPathOutThenNewPathIn) {
  // The block size of 4096 lets all 3 * kFade = 2115 samples run as one block.
  Prepared prepared(4096);
  Octave& effect = prepared.effect;
  effect.setParameter(1, 0.0f);
  effect.setParameter(2, 0.0f);
  run(effect, std::vector<double>(4000, 1.0));  // settle the output filter
  ASSERT_NEAR(run(effect, std::vector<double>(16, 1.0))[15], 1.0, 1e-9);

  effect.setParameter(0, 0.0f);
  // The old path ramps down as (kFade - i) / kFade, so the gain is 1 at i = 0 and 1/705 at i =
  // 704. The new path then ramps up as i / kFade from 0 at i = 705. From 2 * kFade on, the gain is
  // exactly 1.
  auto out = run(effect, std::vector<double>(3 * kFade, 1.0));
  EXPECT_NEAR(out[0], 1.0, 1e-9);
  EXPECT_NEAR(out[kFade - 1], 1.0 / kFade, 1e-9);
  EXPECT_EQ(out[kFade], 0.0);
  EXPECT_NEAR(out[kFade + 1], 1.0 / kFade, 1e-12);
  EXPECT_NEAR(out[2 * kFade - 1], (kFade - 1.0) / kFade, 1e-12);
  EXPECT_EQ(out[2 * kFade], 1.0);
  EXPECT_EQ(out[3 * kFade - 1], 1.0);
}

TEST(BypassFade, ReversalInTheUpRampJumpsToTheDownRampAtTheSameIndex) {
  // At 1000 Hz, the fade lasts 0.016 * 1000 = 16 samples.
  BypassFade fade(1000.0, 1.0f, 64);
  ASSERT_EQ(fade.length, 16);
  std::vector<double> gains(64);
  // Filling 21 samples covers the 16-sample down ramp, then up-ramp indices 0 to 4. The last gain,
  // gains[20], is therefore 4/16.
  fade.fill(0.0f, gains.data(), 16 + 5);  // down ramp done, 5 samples into the up ramp
  EXPECT_EQ(fade.state, BypassFade::fadingUp);
  EXPECT_EQ(gains[20], 4.0 / 16);
  // Reversing at up-ramp index 5 continues on the down ramp at the same index: (16 - 5) / 16 =
  // 11/16.
  fade.fill(1.0f, gains.data(), 1);
  EXPECT_EQ(gains[0], 11.0 / 16);  // rampDown[5]
  EXPECT_EQ(fade.modes[0], 0.0f);   // the path that was on: dry
  EXPECT_EQ(fade.state, BypassFade::fadingDown);
}

TEST(Octave, OneSampleBlocksKeepThePreviousLevels) {
  Prepared prepared;
  Octave& effect = prepared.effect;
  effect.setParameter(1, 0.0f);
  effect.setParameter(2, 0.0f);
  // Right after the rate, the previous levels are 0: a one-sample block is silent.
  EXPECT_EQ(run(effect, {1.0})[0], 0.0);
  // The first block left the levels at their targets, so a one-sample block now uses nonzero
  // levels.
  EXPECT_NE(run(effect, {1.0})[0], 0.0);
}

TEST(Octave, FirstBlockRampsTheLevelsUpFromZero) {
  Prepared prepared;
  Octave& effect = prepared.effect;
  effect.setParameter(1, 0.0f);
  effect.setParameter(2, 0.0f);
  // Across the first block the dry level ramps linearly from 0, reaching its target on the last
  // sample. For 5 samples the gains are 0, 0.25, 0.5, 0.75 and 1. The result then passes through
  // the output filter, which this reference rebuilds from kOutputBank[0].
  auto out = run(effect, std::vector<double>(5, 1.0));

  IIRFilter output = designedFilter(kOutputBank[0], kRate);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], output.process(i / 4.0), 1e-12) << i;
}

TEST(Octave, SameRateKeepsStateNewRateStartsOver) {
  Prepared prepared;
  Octave& effect = prepared.effect;
  effect.setParameter(1, 0.0f);
  effect.setParameter(2, 0.0f);
  run(effect, std::vector<double>(100, 1.0));
  effect.setSampleRate(static_cast<float>(kRate));
  EXPECT_NE(run(effect, {1.0})[0], 0.0);  // levels kept
  // A new rate restarts the state. At 48000 Hz the fade is 0.016 * 48000 = 768 samples, and the
  // levels ramp from 0 again.
  effect.setSampleRate(48000.0f);
  EXPECT_EQ(effect.bypassFade()->length, 768);
  EXPECT_EQ(run(effect, {1.0})[0], 0.0);  // ramps from 0 again
}

// A block longer than prepared is processed in slices that continue the same
// ramps: the output equals that of an effect prepared for the whole block.
TEST(Octave, LongBlocksInSlicesGiveTheSameOutput) {
  auto tone = octave_test::pluckedTone(110.0, kRate, 0.5);
  Prepared small(64), large(8192);
  // With a 64-sample preparation, each third of the tone is processed in 64-sample slices. With
  // 8192, each third runs whole. Both must give bit-identical output, including across the
  // switch-off fade that starts in the second third.
  for (Octave* effect : {&small.effect, &large.effect}) {
    effect->setParameter(1, 0.8f);
    effect->setParameter(2, 0.6f);
  }
  auto run3 = [&](Octave& effect) {
    std::vector<double> all;
    std::size_t third = tone.size() / 3;
    for (std::size_t part = 0; part < 3; ++part) {
      if (part == 1) effect.setParameter(0, 0.0f);  // a fade across slices
      std::vector<double> block(tone.begin() + static_cast<std::ptrdiff_t>(part * third),
                                tone.begin() + static_cast<std::ptrdiff_t>((part + 1) * third));
      auto out = run(effect, block);
      all.insert(all.end(), out.begin(), out.end());
    }
    return all;
  };
  EXPECT_EQ(run3(small.effect), run3(large.effect));
}

TEST(Octave, RestoresTheCallersFloatingPointMode) {
  Prepared prepared;
  const unsigned before = _mm_getcsr();
  // Clearing the flush-to-zero bit first means any change the effect leaves behind would show in
  // the check below.
  _mm_setcsr(before & ~_MM_FLUSH_ZERO_ON);
  run(prepared.effect, std::vector<double>(64, 0.1));
  EXPECT_EQ(_mm_getcsr() & _MM_FLUSH_ZERO_ON, 0u);
  _mm_setcsr(before);
}

TEST(Octave, ProducesTheOctavesBelowAPluckedNote) {
  const auto tone = octave_test::pluckedTone(110.0, kRate, 2.0);
  // The arguments are the 1-octave level, 2-octave level, dry level and switch, in that order.
  // Blocks of 512 are used, with a shorter last block.
  auto levelAt = [&](float one, float two, float dryLevel, float onOff, double frequency) {
    Prepared prepared(512);
    prepared.effect.setParameter(0, onOff);
    prepared.effect.setParameter(1, one);
    prepared.effect.setParameter(2, two);
    prepared.effect.setParameter(3, dryLevel);
    std::vector<double> out;
    for (std::size_t start = 0; start < tone.size(); start += 512) {
      std::vector<double> block(tone.begin() + static_cast<std::ptrdiff_t>(start),
                                tone.begin() + static_cast<std::ptrdiff_t>(std::min(tone.size(), start + 512)));
      auto part = run(prepared.effect, block);
      out.insert(out.end(), part.begin(), part.end());
    }
    // Relative to the note's fundamental, never below the output's own noise floor.
    return yelt::test::bandReNote(out, frequency, yelt::test::noteLevelDb(tone)).levelDb;
  };
  // With dry at 0, switching on must raise the 55 Hz and 27.5 Hz bands of the 110 Hz note by at
  // least 20 dB.
  EXPECT_GE(levelAt(1, 0, 0, 1, 55.0) - levelAt(1, 0, 0, 0, 55.0), 20.0);
  EXPECT_GE(levelAt(0, 1, 0, 1, 27.5) - levelAt(0, 1, 0, 0, 27.5), 20.0);
}

}  // namespace
