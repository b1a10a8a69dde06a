/*
 * Runs types against the test install folder the way the plug-in finds it. The fixture points the
 * install path source at that folder, registers plugin type resources, creates the image cache and
 * opens a loader over the resources folder. Teardown undoes these steps in reverse, so nothing
 * registered outlives the object it points at. The tests cover a meter's description and image
 * references from its archive, installed parameter rules, and processing with an installed module.
 */
#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/PluginTypeResources.h"
#include "plugin/core/graph/TypeLibFixed.h"
#include "tests/plugin/graph/graph_test_support.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// The test install folder as the recorded install path: modules and
// archives are found the way the plug-in finds them.
class InstalledTypes : public yelt::test::MachineTest {
protected:
  InstalledTypes() {
    installPath.value = yelt::test::testInstallFolder().getFullPathName();
    YPlatformServices::setInstallPathSource(&installPath);
    setProcessTypeResources(&resources);
    YLazySingleton<FlyWeight>::getInstance();  // the image cache, as the hub makes it
    // The loader is made last, once the install path is set, so getResourcesFolder resolves inside
    // the test folder.
    scope = std::make_unique<graphtest::LoaderScope>(getResourcesFolder().toStdString());
  }
  ~InstalledTypes() override {
    // The loader goes first, before the resources and image cache it may use are unregistered.
    scope.reset();
    setProcessTypeResources(nullptr);
    YLazySingleton<FlyWeight>::deleteInstance();
    YPlatformServices::setInstallPathSource(nullptr);
  }
  int imageGroupReferences(const char* type) {
    FlyWeight* cache = YLazySingleton<FlyWeight>::getInstance();
    // acquire returns the count including this call's own reference, so one is subtracted and
    // release undoes it. While the meter lives, acquire gives 2 and the method returns 1.
    const int count = cache->acquire(type) - 1;
    cache->release(type);
    return count;
  }
  yelt::test::FakeInstallPath installPath;
  PluginTypeResources resources;
  std::unique_ptr<graphtest::LoaderScope> scope;
};

TEST_F(InstalledTypes, TheMeterReadsItsDescriptionAndImagesFromItsArchive) {
  {
    TypeLibVU meter;
    ASSERT_TRUE(meter.hasModule());
    EXPECT_EQ(meter.getLevelDispMin(), -48);
    const juce::Image background = meter.getBackgroundImage();
    EXPECT_EQ(background.getWidth(), 40);
    EXPECT_EQ(background.getHeight(), 120);
    EXPECT_EQ(meter.getThumbnailImage().getWidth(), 16);
    EXPECT_EQ(imageGroupReferences("VUMeter"), 1);
  }
  // Destroying the meter released its image group reference.
  EXPECT_EQ(imageGroupReferences("VUMeter"), 0);
  TypeLibInMaster master;  // a type without an archive
  // The default level minimum, against the -48 the meter's archive sets.
  EXPECT_EQ(master.getLevelDispMin(), -20);
  EXPECT_FALSE(master.getBackgroundImage().isValid());
}

TEST_F(InstalledTypes, InstalledRulesApplyAndSkipTargetsTheModuleLacks) {
  TypeLib item("TestAllParams", nullptr, true, true);
  // Three rules are read from the installed description.
  ASSERT_EQ(item.getWillSetRules().size(), 3u);
  item.setParamStep(1, 3, true);
  EXPECT_EQ(item.getCurrentValue(2), 0.5f);  // step 5 of parameter 1's 10 steps
  item.setParamStep(0, 1, true);
  EXPECT_EQ(item.getCurrentValue(3), item.getPropLib(0)->toValue(1));  // the switch's table: 1.0
}

TEST_F(InstalledTypes, AGraphOfInstalledModulesProcesses) {
  NetList graph;
  ASSERT_TRUE(graph.insertItem(0, new TypeLib("Octave", nullptr, true, true)));
  std::vector<double> left(128, 0.25), right(128, 0.25), outL(128), outR(128);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  graph.process(in, out, 128);
  EXPECT_TRUE(static_cast<TypeLib*>(graph.getItem(0))->hasModule());
}

}  // namespace
