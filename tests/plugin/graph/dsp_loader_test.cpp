/*
 * Tests the loader that scans a resources folder of module files on a background thread and
 * creates effects by type name. Each test builds a folder of copied modules with the shared
 * support helpers, then either waits for the scan or races it. It checks findModule results
 * against loadedNames, and checks through /proc/self/maps which module files the process has
 * mapped. Created effects are closed with FxInstance::closeEffect while the loader still lives,
 * and the loader's destruction is expected to unmap every module it loaded. A derived fixture
 * slows a test module through environment variables to test waits during the scan.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plugin/core/graph/LegacyModuleNameTable.h"
#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/TypeLib.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

using graphtest::builtModule;
using graphtest::makeResourcesFolder;

// Counts duplicates too, which is how the tests tell a name listed once from one listed twice.
std::size_t occurrences(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The libraries from a folder that the process has mapped now.
std::set<std::string> mappedFrom(const std::filesystem::path& folder) {
  // Each line of /proc/self/maps ends with the mapped file's path. The part from the folder onward
  // is kept, and the set merges the several mappings one library gets into a single entry. The
  // trailing "/" keeps a sibling folder with the same prefix from matching.
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t at = line.find(folder.string() + "/");
    if (at != std::string::npos) files.insert(line.substr(at));
  }
  return files;
}

bool mapped(const std::filesystem::path& folder) { return !mappedFrom(folder).empty(); }

class DspLoaderTest : public yelt::test::MachineTest {
protected:
  // Two modules that load, plus TestRefuses, which the tests below show stays listed but yields no
  // effect.
  std::filesystem::path resources = makeResourcesFolder(machine_.root(), {"Octave", "TestAmp", "TestRefuses"});
};

TEST_F(DspLoaderTest, ScansTheFolderAndSharesLoadedModules) {
  DspLoader loader(resources);
  loader.waitForScan();
  const std::vector<std::string> scanned = loader.loadedNames();
  // The scan lists all three files, TestRefuses included.
  EXPECT_EQ(scanned.size(), 3u);
  // A loaded name never goes back to the disk.
  std::filesystem::remove(resources / "Octave.so");
  // Both lookups succeed after the file is gone, so the scan's loaded module is reused, yet each
  // call makes a distinct effect instance.
  Y_TypeBase* first = loader.findModule("Octave");
  Y_TypeBase* second = loader.findModule("Octave");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Neither lookup changed the list of loaded names.
  EXPECT_EQ(loader.loadedNames(), scanned);
  FxInstance::closeEffect(first);
  FxInstance::closeEffect(second);
}

TEST_F(DspLoaderTest, FailingModulesStayListedButMissingOnesLeaveNothing) {
  DspLoader loader(resources);
  loader.waitForScan();
  EXPECT_EQ(loader.findModule("TestRefuses"), nullptr);
  // Repeated misses of an absent file add nothing to the list, as the zero count below checks.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loader.findModule("Missing"), nullptr);
  const std::vector<std::string> names = loader.loadedNames();
  EXPECT_EQ(occurrences(names, "TestRefuses"), 1u);
  EXPECT_EQ(occurrences(names, "Missing"), 0u);
  // A module installed later is found.
  std::filesystem::copy_file(builtModule("TestAmp"), resources / "Missing.so");
  Y_TypeBase* effect = loader.findModule("Missing");
  EXPECT_NE(effect, nullptr);
  FxInstance::closeEffect(effect);
  // The module installed later is added to the list exactly once.
  EXPECT_EQ(occurrences(loader.loadedNames(), "Missing"), 1u);
}

TEST_F(DspLoaderTest, LegacyNamesAreMatchedWithoutCaseButCurrentNamesExactly) {
  DspLoader loader(resources);
  loader.waitForScan();
  // Legacy aliases of Octave are matched in any case, while the current name "octave" in the wrong
  // case must fail.
  for (const char* legacy : {"OctaveDivider", "OCT", "octavedivider"}) {
    Y_TypeBase* effect = loader.findModule(legacy);
    EXPECT_NE(effect, nullptr) << legacy;
    FxInstance::closeEffect(effect);
  }
  EXPECT_EQ(loader.findModule("octave"), nullptr);
  EXPECT_EQ(occurrences(loader.loadedNames(), "octave"), 0u);  // no file has that name
  EXPECT_EQ(mapLegacyModuleName("TestAmpV1"), "TestAmp");
  // A name that has no legacy entry passes through unchanged.
  EXPECT_EQ(mapLegacyModuleName("SomeNewType"), "SomeNewType");
}

TEST_F(DspLoaderTest, NamesThatAreNotPlainFileNamesNeverReachTheLoader) {
  // A real module placed one level above the resources folder, where "../Evil" would lead.
  const std::filesystem::path outside = resources.parent_path() / "Evil.so";
  std::filesystem::copy_file(builtModule("TestAmp"), outside);
  DspLoader loader(resources);
  loader.waitForScan();
  const std::vector<std::string> before = loader.loadedNames();
  // Parent and current directory parts, either kind of separator, an absolute path, an empty name
  // and control characters each count as not a plain file name.
  for (const char* name : {"../Evil", "..", ".", "", "a/b", "sub\\Evil", "Oct\x01ve", "/tmp/Evil", "Evil\x7f"})
    EXPECT_EQ(loader.findModule(name), nullptr) << name;
  EXPECT_EQ(loader.loadedNames(), before);
  // The module outside the folder was never mapped into the process.
  EXPECT_FALSE(mapped(outside));
}

TEST_F(DspLoaderTest, WithoutAnInstallFolderNothingLoadsNotEvenFromTheCurrentFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working folder holds loadable modules, so a loader with an empty path that fell back to
  // relative lookup would find Octave.
  std::filesystem::current_path(resources);
  {
    DspLoader loader({});
    loader.waitForScan();
    EXPECT_EQ(loader.findModule("Octave"), nullptr);
    EXPECT_TRUE(loader.loadedNames().empty());
  }
  // Restores the working folder so later tests see the one they started with.
  std::filesystem::current_path(previous);
}

TEST_F(DspLoaderTest, EveryLoadedModuleIsUnloadedWithTheLoader) {
  {
    DspLoader loader(resources);
    loader.waitForScan();
    FxInstance::closeEffect(loader.findModule("TestAmp"));
    // TestRefuses stays mapped even though it gave no effect.
    EXPECT_EQ(mappedFrom(resources).size(), 3u);  // Octave, TestAmp and TestRefuses, once each
  }
  EXPECT_EQ(mappedFrom(resources), std::set<std::string>{});
}

TEST_F(DspLoaderTest, DestroyingDuringTheScanWaitsForIt) {
  const std::filesystem::path full = makeResourcesFolder(machine_.root(), graphtest::allModuleNames());
  // Each loader is destroyed right after construction, while its scan of every module may still be
  // running. The check below needs the destructor to wait for the scan and unload whatever it
  // loaded.
  for (int i = 0; i < 3; ++i) DspLoader loader(full);
  EXPECT_FALSE(mapped(full));
}

// Makes the slow test module take its time and tell when it started.
class SlowModules : public DspLoaderTest {
protected:
  SlowModules() {
    // Each load is made to take 20 ms, and the second variable names the marker file a load
    // creates when it begins.
    setenv("YELT_SLOW_MODULE_MS", "20", 1);
    setenv("YELT_SLOW_MODULE_STARTED", started.c_str(), 1);
  }
  ~SlowModules() override {
    // Unset so that later tests in the process do not inherit the settings.
    unsetenv("YELT_SLOW_MODULE_MS");
    unsetenv("YELT_SLOW_MODULE_STARTED");
  }
  // Creates Slow0.so up to Slow{count-1}.so, all copies of TestSlowLoad, under <root>/slow.
  std::filesystem::path slowFolder(int count) {
    const std::filesystem::path folder = machine_.root() / "slow";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
      std::filesystem::copy_file(builtModule("TestSlowLoad"), folder / ("Slow" + std::to_string(i) + ".so"));
    return folder;
  }
  // Polls every millisecond until the marker file exists.
  void waitUntilALoadStarted() {
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::filesystem::path started = machine_.root() / "slow-load-started";
};

TEST_F(SlowModules, TheDestructorWaitsForALoadLongerThanAnyTimeOut) {
  // Replaces the fixture's 20 ms with 2.5 s before the loader starts any load.
  setenv("YELT_SLOW_MODULE_MS", "2500", 1);
  const std::filesystem::path folder = slowFolder(1);
  {
    DspLoader loader(folder);
    // Leaving the scope while this load is in progress makes the destructor wait for it.
    waitUntilALoadStarted();
  }
  // The load ran to its end before the loader went, and was undone with it.
  EXPECT_FALSE(mapped(folder));
}

TEST_F(SlowModules, LookupsOfLoadedTypesNeverWaitForTheScan) {
  // Twenty slow modules keep the scan busy, with TestAmp as an ordinary module beside them.
  const std::filesystem::path folder = slowFolder(20);
  std::filesystem::copy_file(builtModule("TestAmp"), folder / "TestAmp.so");
  DspLoader loader(folder);
  // Registered so that graph items bind their types through this loader.
  setProcessDspLoader(&loader);
  // The audio thread's graph; its first binding may wait for a load.
  auto graph = std::make_unique<NetList>();
  graph->setBlockSize(64);
  ASSERT_TRUE(graph->insertItem(0, new TypeLib("TestAmp", nullptr, true, false)));
  // The count is taken after the first binding, so only waits caused by the loop below are
  // measured.
  const int waitsBefore = loader.lookupWaitCount();

  std::atomic<bool> scanned{false};
  // Waits on its own thread, so the main thread can keep binding and processing until the scan
  // ends.
  std::thread scanWatcher([&] {
    loader.waitForScan();
    scanned = true;
  });
  std::vector<double> left(64, 0.25), right(64, 0.25), outL(64), outR(64);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  int blocks = 0;
  while (!scanned) {
    // What a patch change on the audio thread does: bind a loaded type, process.
    FxInstance::closeEffect(loader.findModule("TestAmp"));
    graph->process(in, out, 64);
    ++blocks;
  }
  scanWatcher.join();
  // No lookup in the loop waited for the scan.
  EXPECT_EQ(loader.lookupWaitCount(), waitsBefore);
  EXPECT_GT(blocks, 20);  // blocks went on through the 20 slow loads
  // Twenty slow modules plus TestAmp.
  EXPECT_EQ(loader.loadedNames().size(), 21u);
  graph.reset();
  // The graph is destroyed before the loader is unregistered, and the loader outlives both at the
  // end of the scope.
  setProcessDspLoader(nullptr);
}

}  // namespace
