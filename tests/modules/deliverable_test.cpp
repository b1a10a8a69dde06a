// Octave.so as a host gets it: a copy outside the build tree exports only
// the module entry (under both its names) and, loaded in a fresh process,
// divides a plucked tone by an octave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/deliverable_library.h"
#include "tools/modulehost/host_callback.h"
#include "tools/modulehost/module_library.h"
#include "tools/modulehost/module_runner.h"
#include "tools/modulehost/test_signals.h"

namespace {

namespace fs = std::filesystem;
using namespace yelt::modulehost;

constexpr double kRate = 44100.0;

class OctaveDeliverable : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/yelt-octave-copy-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    library = yelt::test::copy_library(OCTAVE_MODULE_PATH, dir / "modules");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The level at `frequency` in dB after the copy processed a plucked A2.
  double levelAfter(Y_TypeBase& effect, std::vector<ParameterSetting> parameters, double frequency) {
    WavAudio input, output;
    input.sampleRate = static_cast<std::uint32_t>(kRate);
    input.channels.push_back(pluckedTone(110.0, kRate, 1.5));
    RunOptions options;
    options.parameters = std::move(parameters);
    std::string error;
    EXPECT_TRUE(processAudio(effect, input, options, output, error)) << error;
    if (output.channels.empty()) return -1000.0;
    return bandLevelDb(output.channels[0], kRate, frequency, 4410, 44100);
  }

  fs::path dir;
  fs::path library;
};

TEST_F(OctaveDeliverable, ExportsOnlyTheModuleEntry) {
  std::vector<std::string> names;
  for (const auto& symbol : yelt::test::exported_symbols(library)) names.push_back(symbol.demangled);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"YTypeIF", "getinterface"}));
}

TEST_F(OctaveDeliverable, CopyLoadsAndDividesByAnOctave) {
  std::string error;
  auto module = ModuleLibrary::open(library.string(), error);
  ASSERT_TRUE(module) << error;
  Y_TypeBase* off = module->createEffect(moduleHostCallback);
  Y_TypeBase* on = module->createEffect(moduleHostCallback);
  ASSERT_TRUE(off && on);
  const double dry = levelAfter(*off, {{0, 0}, {1, 1}, {2, 0}, {3, 0}}, 55.0);
  const double divided = levelAfter(*on, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}, 55.0);
  EXPECT_GE(divided - dry, 20.0) << "on " << divided << " dB, off " << dry << " dB";
  ModuleLibrary::closeEffect(off);
  ModuleLibrary::closeEffect(on);
}

}  // namespace
