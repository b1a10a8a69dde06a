// The family of stand-in effect modules as one table: each row is one
// library, named after the type it stands for, with everything it does.
// The build reads the rows (name and exports) to make one library each; the
// module source looks up its own row; the tests list the family from here.
// A row must stay on one line, starting with two spaces and {"Name",.
#pragma once

#include <array>
#include <iterator>
#include <string_view>

namespace testmodules {

// Which entry functions the library exports and how they answer.
enum class Exports {
  standard,          // YTypeIF and its getinterface alias
  getInterfaceOnly,  // only getinterface
  both,              // two different entries
  none,              // neither
  refuses,           // YTypeIF answers null
  badMagic,          // an effect record without its magic
  throws,            // YTypeIF throws
  fpChange,          // leaves rounding and flush-to-zero changed
};

// What a block does.
enum class Work {
  passThrough,       // the first channel pair as it is (one channel for a mono output)
  rateIn,            // host rate to a supported internal rate, resampled
  rateInDouble,      // twice the host rate, every sample twice
  rateOut,           // back from the internal rate to the host's block
  inputLevel,        // unity, captures levels
  outputLevel,       // gain 2 x parameter 2, captures levels
  vuMeter,           // pass-through, captures the peak
  tuner,             // pass-through, reports a pitch and asks for its note
  monoToStereo,
  stereoToMono,
  patchLevel,        // gain 2 x parameter 0
  amp,               // mono tanh drive
  cabinet,           // mono one-pole low-pass
  mic,               // mono in, stereo out at two gains
  sumAndDifference,  // two mono pins in, sum and difference out
  chainMix,          // pin 0 plus the chain input
  strictBlock,       // pass-through that trusts its block size: more samples give NaN and set parameter 0
};

// Parameter properties the module answers.
enum class Properties {
  plain,         // no flags
  pickupSelect,  // parameter 0 counts 0..4
  everyKind,     // a parameter for each flag combination, sane and not
};

struct Pins {
  int inputs = 1, outputs = 1;
  int inputFormat = 2, outputFormat = 2;  // 1 mono, 2 stereo (or nonsense)
  int inputChannel = 0, outputChannel = 0;  // -1: the pin's own number
  int chainInput = -1;
};

constexpr Pins kStereo{};
constexpr Pins kMonoOut{1, 1, 2, 1, 0, 0, -1};
constexpr Pins kMonoIn{1, 1, 1, 2, 0, 0, -1};
constexpr Pins kMono{1, 1, 1, 1, 0, 0, -1};
constexpr Pins kTwoMonoPins{2, 2, 1, 1, -1, -1, -1};
constexpr Pins kImpossible{7, 9, 5, -4, 1000, -3, 77};
constexpr Pins kChainInput{1, 1, 1, 1, 0, 0, 1};

struct Kind {
  std::string_view name;
  Exports exports;
  Work work;
  int params;                 // what the effect record reports (may be nonsense)
  std::array<float, 3> firstDefaults;  // parameters 0..2
  float otherDefault;         // parameters 3..
  Pins pins;
  Properties properties;
  bool slowToLoad;            // the library's loading takes YELT_SLOW_MODULE_MS (default 20 ms)
};

// clang-format off
inline constexpr Kind kKinds[] = {
  {"InFsChk", Exports::standard, Work::rateIn, 0, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"InFsChkDouble", Exports::standard, Work::rateInDouble, 0, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"OutFsChk", Exports::standard, Work::rateOut, 0, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"inMaster", Exports::standard, Work::inputLevel, 3, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"outMaster", Exports::standard, Work::outputLevel, 3, {0, 0, 0.5f}, 0, kStereo, Properties::plain, false},
  {"VUMeter", Exports::standard, Work::vuMeter, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"Tuner", Exports::standard, Work::tuner, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"mn2ste", Exports::standard, Work::monoToStereo, 0, {0, 0, 0}, 0, kMonoIn, Properties::plain, false},
  {"ste2mn", Exports::standard, Work::stereoToMono, 0, {0, 0, 0}, 0, kMonoOut, Properties::plain, false},
  {"PuSelect", Exports::standard, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::pickupSelect, false},
  {"PatchLvl", Exports::standard, Work::patchLevel, 1, {0.5f, 0.5f, 0.5f}, 0.5f, kStereo, Properties::plain, false},
  {"TestAmp", Exports::standard, Work::amp, 1, {0.3f, 0.3f, 0.3f}, 0.3f, kMonoOut, Properties::plain, false},
  {"TestCabi", Exports::standard, Work::cabinet, 1, {0, 0, 0}, 0, kMono, Properties::plain, false},
  {"TestMic", Exports::standard, Work::mic, 3, {0.5f, 0.5f, 0.5f}, 0.5f, kMonoIn, Properties::plain, false},
  {"TestAllParams", Exports::standard, Work::passThrough, 40, {1, 0.25f, 0.25f}, 0.25f, kMonoOut, Properties::everyKind, false},
  {"TestTwoInTwoOut", Exports::standard, Work::sumAndDifference, 1, {0, 0, 0}, 0, kTwoMonoPins, Properties::plain, false},
  {"TestBadPins", Exports::standard, Work::passThrough, 1, {0, 0, 0}, 0, kImpossible, Properties::plain, false},
  {"TestChainMix", Exports::standard, Work::chainMix, 1, {0, 0, 0}, 0, kChainInput, Properties::plain, false},
  {"TestNegativeParams", Exports::standard, Work::passThrough, -3, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestGetInterfaceOnly", Exports::getInterfaceOnly, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestBothExports", Exports::both, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestNoExport", Exports::none, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestRefuses", Exports::refuses, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestBadMagic", Exports::badMagic, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestThrows", Exports::throws, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestFpChange", Exports::fpChange, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestStrictBlock", Exports::standard, Work::strictBlock, 1, {0, 0, 0}, 0, kStereo, Properties::plain, false},
  {"TestSlowLoad", Exports::standard, Work::passThrough, 1, {0, 0, 0}, 0, kStereo, Properties::plain, true},
};
// clang-format on

// Rates the rate converters run at; any other host rate is converted to 44100.
inline constexpr float kSupportedRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};

// The row of a name, or -1.
constexpr int findKind(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kKinds)); ++i)
    if (kKinds[i].name == name) return i;
  return -1;
}

}  // namespace testmodules
