#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plugin/core/graph/LegacyModuleNameTable.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

using graphtest::builtModule;
using graphtest::makeResourcesFolder;

std::size_t occurrences(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

bool mapped(const std::filesystem::path& folder) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(folder.string()) != std::string::npos;
}

class DspLoaderTest : public yelt::test::MachineTest {
protected:
  std::filesystem::path resources = makeResourcesFolder(machine_.root(), {"Octave", "TestAmp", "TestRefuses"});
};

TEST_F(DspLoaderTest, ScansTheFolderAndSharesLoadedModules) {
  DspLoader loader(resources);
  loader.waitForScan();
  const std::vector<std::string> scanned = loader.loadedNames();
  EXPECT_EQ(scanned.size(), 3u);
  // A loaded name never goes back to the disk.
  std::filesystem::remove(resources / "Octave.so");
  Y_TypeBase* first = loader.findModule("Octave");
  Y_TypeBase* second = loader.findModule("Octave");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(loader.loadedNames(), scanned);
  FxInstance::closeEffect(first);
  FxInstance::closeEffect(second);
}

TEST_F(DspLoaderTest, FailingAndMissingModulesStayListedAndAreNotRetried) {
  DspLoader loader(resources);
  loader.waitForScan();
  EXPECT_EQ(loader.findModule("TestRefuses"), nullptr);
  EXPECT_EQ(loader.findModule("Missing"), nullptr);
  // The file appearing later changes nothing: the failed instance answers.
  std::filesystem::copy_file(builtModule("TestAmp"), resources / "Missing.so");
  EXPECT_EQ(loader.findModule("Missing"), nullptr);
  const std::vector<std::string> names = loader.loadedNames();
  EXPECT_EQ(occurrences(names, "TestRefuses"), 1u);
  EXPECT_EQ(occurrences(names, "Missing"), 1u);
}

TEST_F(DspLoaderTest, LegacyNamesAreMatchedWithoutCaseButCurrentNamesExactly) {
  DspLoader loader(resources);
  loader.waitForScan();
  for (const char* legacy : {"OctaveDivider", "OCT", "octavedivider"}) {
    Y_TypeBase* effect = loader.findModule(legacy);
    EXPECT_NE(effect, nullptr) << legacy;
    FxInstance::closeEffect(effect);
  }
  EXPECT_EQ(loader.findModule("octave"), nullptr);
  EXPECT_EQ(occurrences(loader.loadedNames(), "octave"), 1u);
  EXPECT_EQ(mapLegacyModuleName("TestAmpV1"), "TestAmp");
  EXPECT_EQ(mapLegacyModuleName("SomeNewType"), "SomeNewType");
}

TEST_F(DspLoaderTest, NamesThatAreNotPlainFileNamesNeverReachTheLoader) {
  const std::filesystem::path outside = resources.parent_path() / "Evil.so";
  std::filesystem::copy_file(builtModule("TestAmp"), outside);
  DspLoader loader(resources);
  loader.waitForScan();
  const std::vector<std::string> before = loader.loadedNames();
  for (const char* name : {"../Evil", "..", ".", "", "a/b", "sub\\Evil", "Oct\x01ve", "/tmp/Evil", "Evil\x7f"})
    EXPECT_EQ(loader.findModule(name), nullptr) << name;
  EXPECT_EQ(loader.loadedNames(), before);
  EXPECT_FALSE(mapped(outside));
}

TEST_F(DspLoaderTest, WithoutAnInstallFolderNothingLoadsNotEvenFromTheCurrentFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(resources);
  {
    DspLoader loader({});
    loader.waitForScan();
    EXPECT_EQ(loader.findModule("Octave"), nullptr);
    EXPECT_TRUE(loader.loadedNames().empty());
  }
  std::filesystem::current_path(previous);
}

TEST_F(DspLoaderTest, NoModuleStaysMappedOnceTheLoaderIsGone) {
  {
    DspLoader loader(resources);
    loader.waitForScan();
    FxInstance::closeEffect(loader.findModule("TestAmp"));
    EXPECT_TRUE(mapped(resources));
  }
  EXPECT_FALSE(mapped(resources));
}

TEST_F(DspLoaderTest, DestroyingDuringTheScanWaitsForIt) {
  const std::filesystem::path full = makeResourcesFolder(machine_.root(), graphtest::allModuleNames());
  for (int i = 0; i < 3; ++i) DspLoader loader(full);
  EXPECT_FALSE(mapped(full));
}

}  // namespace
