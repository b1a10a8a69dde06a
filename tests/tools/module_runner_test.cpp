// The modulehost command line: which files it loads as modules.
#include "tools/modulehost/module_runner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding in.wav, 64 mono frames of 0.25 at 44100 Hz, and
// an out.wav path beside it, which run passes to the command.
class ModuleHostCommand : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/yelt-modulehost-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    common::WavAudio note;
    note.sampleRate = 44100;
    note.channels.push_back(std::vector<double>(64, 0.25));
    std::string error;
    ASSERT_TRUE(common::writeWavFile(dir / "in.wav", note, error)) << error;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Both streams are cleared before the call so the checks read only what this run wrote; 4 is the
  // count of argv's entries.
  int run(const std::string& module) {
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    const char* argv[] = {"modulehost", module.c_str(), in.c_str(), out.c_str()};
    output.str("");
    errors.str("");
    return yelt::modulehost::runModuleHost(4, argv, output, errors);
  }

  fs::path dir;
  std::ostringstream output, errors;
};

// libm is on the library search path but not in the current folder.
TEST_F(ModuleHostCommand, BareNameIsAFileInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const int code = run("libm.so.6");
  // The working folder is restored before any check, so a failing expectation cannot leave the
  // process inside the folder TearDown removes.
  fs::current_path(before);
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.str().find("no module file"), std::string::npos) << errors.str();
}

TEST_F(ModuleHostCommand, LibraryWithoutTheExportIsRefused) {
  Dl_info libm{};
  // The static_cast picks the double overload of cos, and dladdr gives the path of the libm file
  // actually loaded.
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &libm));
  EXPECT_EQ(run(libm.dli_fname), 1);
  EXPECT_NE(errors.str().find("exports neither"), std::string::npos) << errors.str();
  // The refusal comes before any output file is written.
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

}  // namespace
