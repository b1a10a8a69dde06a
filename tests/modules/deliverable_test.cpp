// Octave.so as a host gets it: a copy outside the build tree exports only
// the module entry (under both its names) and, loaded in a fresh process,
// divides a plucked tone by an octave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_signals.h"
#include "plugin/core/graph/FxInstance.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "tests/support/deliverable_library.h"
#include "tests/support/plucked_note.h"
#include "tools/modulehost/module_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace yelt::modulehost;

// The rate and note come from the shared pluck helpers, so the tone generated here and the level
// helpers that measure it use the same values.
constexpr double kRate = yelt::test::kPluckRate;
constexpr double kNote = yelt::test::kPluckNote;

// Each test gets a new directory under /tmp and its own copy of the module, and TearDown deletes
// the directory and the copy inside it.
class OctaveDeliverable : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, and
    // it returns null on failure.
    char pattern[] = "/tmp/yelt-octave-copy-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    // The tests load this copied path, not OCTAVE_MODULE_PATH, so loading never leans on the build
    // tree.
    library = yelt::test::copy_library(OCTAVE_MODULE_PATH, dir / "modules");
  }
  void TearDown() override { fs::remove_all(dir); }

  // `frequency` re the input's fundamental after the copy processed a plucked A2.
  common::BandReading bandAfter(Y_TypeBase& effect, std::vector<ParameterSetting> parameters, double frequency) {
    // The input is one channel of 1.5 s of plucked tone, and its note level becomes the 0 dB
    // reference for the reading.
    common::WavAudio input, output;
    input.sampleRate = static_cast<std::uint32_t>(kRate);
    input.channels.push_back(common::pluckedTone(kNote, kRate, 1.5));
    const double fundamentalDb = yelt::test::noteLevelDb(input.channels[0]);
    RunOptions options;
    options.parameters = std::move(parameters);
    std::string error;
    // A failed run is recorded but does not stop the helper, so the next line guards against an
    // output with no channels.
    EXPECT_TRUE(processAudio(effect, input, options, output, error)) << error;
    if (output.channels.empty()) return {0.0, 0.0};
    return yelt::test::bandReNote(output.channels[0], frequency, fundamentalDb);
  }

  fs::path dir;
  fs::path library;
};

// The names are sorted before the exact comparison, so export order does not matter, but any extra
// exported symbol fails the test.
TEST_F(OctaveDeliverable, ExportsOnlyTheModuleEntry) {
  std::vector<std::string> names;
  for (const auto& symbol : yelt::test::exported_symbols(library)) names.push_back(symbol.demangled);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"YTypeIF", "getinterface"}));
}

// Both effects come from the same copy and get identical settings except the first pair, so a
// difference at half the note frequency belongs to that setting.
TEST_F(OctaveDeliverable, CopyLoadsAndDividesByAnOctave) {
  FxInstance module(library);
  ASSERT_TRUE(module.hasEntry());
  // The shared sample rate is set before either effect is created.
  setSharedSampleRate(kRate);
  Y_TypeBase* off = module.createEffect();
  Y_TypeBase* on = module.createEffect();
  ASSERT_TRUE(off && on);
  const auto dry = bandAfter(*off, {{0, 0}, {1, 1}, {2, 0}, {3, 0}}, kNote / 2);
  const auto divided = bandAfter(*on, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}, kNote / 2);
  // The divided tone must clear the noise floor and also stand at least 20 dB above the dry run at
  // one octave down.
  EXPECT_TRUE(divided.aboveFloor()) << divided.levelDb << " dB re the note, floor " << divided.floorDb;
  EXPECT_GE(divided.levelDb - dry.levelDb, 20.0) << "on " << divided.levelDb << " dB, off " << dry.levelDb << " dB";
  FxInstance::closeEffect(off);
  FxInstance::closeEffect(on);
}

}  // namespace
