/*
 * Tests the host callback that modules call and the FxInstance wrapper that opens a module file.
 * Callback tests reset the shared processing values first, so rate, block size and host position
 * start from their defaults. They then check opcode answers, the time record and the canDo, vendor
 * and product strings. FxInstance tests install a counting timer-resolution object per test and
 * check which export is chosen, failing modules, timer setup, floating-point state and that each
 * call creates a new instance.
 */
#include <cfenv>
#include <cstring>
#include <string>
#include <thread>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YPlatformServices.h"
#include "plugin/core/graph/FxInstance.h"
#include "plugin/core/graph/ModuleHostCallback.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

using graphtest::builtModule;

// Only the opcode and the pointer vary; the effect is null and index, value and opt are zero.
VstIntPtr call(int opcode, void* ptr = nullptr) { return moduleHostCallback(nullptr, opcode, 0, 0, ptr, 0.0f); }

// The callback returns the record's address as an integer, and dereferencing copies the values at
// this moment.
VstTimeInfo timeInfo() { return *reinterpret_cast<VstTimeInfo*>(call(audioMasterGetTime)); }

class ModuleHostCallback : public ::testing::Test {
protected:
  void SetUp() override { resetSharedProcessingValues(); }
};

TEST_F(ModuleHostCallback, AnswersTheOpcodeTable) {
  struct Case {
    int opcode;
    VstIntPtr expected;
  };
  // A fractional rate checks that the table's integer answers drop the fraction: 48000.7 comes
  // back as 48000.
  setSharedSampleRate(48000.7);
  setSharedBlockSize(256);
  const Case cases[] = {{1, 0x2400}, {2, 0}, {16, 48000}, {17, 256}, {24, 1}, {30, 48000}, {34, 1},
                        {3, 0},      {23, 0}, {38, 0},    {-1, 0},   {999, 0}};
  for (const Case& c : cases) EXPECT_EQ(call(c.opcode), c.expected) << "opcode " << c.opcode;
}

TEST_F(ModuleHostCallback, TimeBeforeAnyBlockHasOnlyTheRate) {
  const VstTimeInfo info = timeInfo();
  // After the reset, only the rate is set; tempo, signature and positions are zero.
  EXPECT_EQ(info.sampleRate, 44100.0);
  EXPECT_EQ(info.tempo, 0.0);
  EXPECT_EQ(info.timeSigNumerator, 0);
  EXPECT_EQ(info.timeSigDenominator, 0);
  EXPECT_EQ(info.samplePos, 0.0);
  EXPECT_EQ(info.ppqPos, 0.0);
  EXPECT_EQ(info.flags, 0x600);
}

TEST_F(ModuleHostCallback, TimeFollowsTheHostPosition) {
  SharedHostPosition position;
  position.bpm = 120.0;
  position.timeSigNumerator = 4;
  position.timeSigDenominator = 4;
  position.timeInSeconds = 2.0;
  position.ppqPosition = 4.0;
  position.ppqPositionOfLastBarStart = 4.0;
  // An arbitrary frame rate checks that the value is passed through unchanged.
  position.frameRate = 99;
  setSharedHostPosition(position);
  const VstTimeInfo info = timeInfo();
  EXPECT_EQ(info.tempo, 120.0);
  EXPECT_EQ(info.timeSigNumerator, 4);
  EXPECT_EQ(info.timeSigDenominator, 4);
  // samplePos is timeInSeconds × rate: 2.0 × 44100 = 88200.
  EXPECT_EQ(info.samplePos, 88200.0);
  EXPECT_EQ(info.ppqPos, 4.0);
  EXPECT_EQ(info.barStartPos, 4.0);
  EXPECT_EQ(info.smpteFrameRate, 99);
  EXPECT_EQ(info.flags, kVstPpqPosValid | kVstTempoValid);
}

TEST_F(ModuleHostCallback, EachThreadHasItsOwnTimeRecord) {
  auto* mine = reinterpret_cast<VstTimeInfo*>(call(audioMasterGetTime));
  VstTimeInfo* theirs = nullptr;
  // Another thread gets a different record, so its time values cannot overwrite this thread's.
  std::thread([&] { theirs = reinterpret_cast<VstTimeInfo*>(call(audioMasterGetTime)); }).join();
  EXPECT_NE(mine, theirs);
  // The same thread gets the same record on every call.
  EXPECT_EQ(reinterpret_cast<VstTimeInfo*>(call(audioMasterGetTime)), mine);
}

TEST_F(ModuleHostCallback, CanDoKnowsExactlyItsEightStrings) {
  for (const char* known : {"supplyIdle", "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                            "receiveVstMidiEvent", "supportShell", "shellCategory"})
    EXPECT_EQ(call(audioMasterCanDo, const_cast<char*>(known)), 1) << known;
  // Matching is exact: a different case or a trailing space is unknown.
  for (const char* unknown : {"supplyidle", "sendVstEvents ", "", "sizeWindow"})
    EXPECT_EQ(call(audioMasterCanDo, const_cast<char*>(unknown)), 0) << unknown;
  EXPECT_EQ(call(audioMasterCanDo, nullptr), 0);
}

TEST_F(ModuleHostCallback, VendorAndProductStringsAreTerminatedAndNullIsIgnored) {
  for (int opcode : {audioMasterGetVendorString, audioMasterGetProductString}) {
    char text[64];
    // Filled with 'x' and no terminator, so STREQ passes only if the callback writes one.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(call(opcode, text), 0);
    EXPECT_STREQ(text, kModuleHostName);
    EXPECT_EQ(call(opcode, nullptr), 0);
  }
}

// Records how often beginPeriod is called and with what period.
struct CountingTimerResolution : YTimerResolution {
  int calls = 0;
  int lastPeriod = 0;

protected:
  void beginPeriod(int ms) override {
    ++calls;
    lastPeriod = ms;
  }
};

class FxInstanceTest : public ::testing::Test {
protected:
  void SetUp() override { YPlatformServices::setTimerResolution(&timer); }
  void TearDown() override { YPlatformServices::setTimerResolution(nullptr); }
  CountingTimerResolution timer;
};

VstInt32 uniqueIdOf(Y_TypeBase* effect) { return effect->getAeffect()->uniqueID; }

// Packs four characters with the first in the top byte, so "ABCD" gives 0x41424344; the array size
// of 5 counts the terminator.
constexpr VstInt32 fourChars(const char (&s)[5]) {
  return static_cast<VstInt32>((static_cast<unsigned>(s[0]) << 24) | (static_cast<unsigned>(s[1]) << 16) |
                               (static_cast<unsigned>(s[2]) << 8) | static_cast<unsigned>(s[3]));
}

TEST_F(FxInstanceTest, ChoosesTheExport) {
  // A module with only one of the two exports still creates an effect, and one with both uses the
  // export whose ID reads "YTIF".
  FxInstance onlyAlternate(builtModule("TestGetInterfaceOnly"));
  Y_TypeBase* effect = onlyAlternate.createEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(uniqueIdOf(effect), fourChars("GETI"));
  FxInstance::closeEffect(effect);

  FxInstance both(builtModule("TestBothExports"));
  effect = both.createEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(uniqueIdOf(effect), fourChars("YTIF"));
  FxInstance::closeEffect(effect);
  // The name is the file name without its extension.
  EXPECT_EQ(both.getName(), "TestBothExports");
}

TEST_F(FxInstanceTest, FailingModulesAnswerNull) {
  // Includes a file that does not exist; each case must give null rather than throw.
  for (const char* name : {"TestNoExport", "TestRefuses", "TestBadMagic", "TestThrows", "NoSuchModule"}) {
    FxInstance instance(builtModule(name));
    EXPECT_EQ(instance.createEffect(), nullptr) << name;
  }
  // closeEffect accepts null.
  FxInstance::closeEffect(nullptr);
}

TEST_F(FxInstanceTest, RaisesTheTimerResolutionOnce) {
  FxInstance first(builtModule("PatchLvl"));
  FxInstance second(builtModule("TestAmp"));
  // Two instances cause one call with a period of 2, so only the first instance raises the
  // resolution.
  EXPECT_EQ(timer.calls, 1);
  EXPECT_EQ(timer.lastPeriod, 2);
}

TEST_F(FxInstanceTest, ResetsTheFloatingPointStateAfterCreatingAnEffect) {
  FxInstance instance(builtModule("TestFpChange"));
  Y_TypeBase* effect = instance.createEffect();
  ASSERT_NE(effect, nullptr);
  // The state is checked after createEffect returns from TestFpChange's code.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);  // masks, rounding and flush-to-zero; not the sticky flags
  FxInstance::closeEffect(effect);
}

TEST_F(FxInstanceTest, EachCallCreatesANewEffect) {
  FxInstance instance(builtModule("Octave"));
  Y_TypeBase* a = instance.createEffect();
  // Two calls on one instance give two distinct effects, each closed on its own.
  Y_TypeBase* b = instance.createEffect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  FxInstance::closeEffect(a);
  FxInstance::closeEffect(b);
}

}  // namespace
