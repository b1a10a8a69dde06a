// The combination file of the resources folder.

#include <gtest/gtest.h>

#include "plugin/core/foundation/QovJuce_CombiXml.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

class Combinations : public yelt::test::PluginTest {};

TEST_F(Combinations, EntriesComeFromTheThreeSetsInOrder) {
  QovJuce_CombiXml combi;
  ASSERT_TRUE(combi.isLoaded());
  // The file holds five entries across the three sets.
  ASSERT_EQ(combi.entries().size(), 5u);

  const auto* amp = combi.findCombination("TestAmp");
  ASSERT_NE(amp, nullptr);
  EXPECT_EQ(amp->cabinet, "Cab4x12");  // the first of the two "TestAmp" entries
  EXPECT_EQ(amp->mic, "Dyn57");
  EXPECT_EQ(amp->amp, "TestAmp");

  const auto* clean = combi.findCombination("Clean");
  ASSERT_NE(clean, nullptr);
  // A field the entry does not give comes back as an empty string.
  EXPECT_EQ(clean->mic, "");

  const auto* mic = combi.findCombination("Dyn57");
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->cabinet, "Cab4x12");
  EXPECT_EQ(mic->mic, "Dyn57");
  // A mic_set entry carries no amp, so amp is empty while mic holds the entry's own name.
  EXPECT_EQ(mic->amp, "");

  const auto* cabinet = combi.findCombination("Cab1x12");
  ASSERT_NE(cabinet, nullptr);
  EXPECT_EQ(cabinet->cabinet, "Cab1x12");
  EXPECT_EQ(cabinet->mic, "Ribbon");

  EXPECT_EQ(combi.findCombination("testamp"), nullptr);  // letter case counts
}

TEST_F(Combinations, NoFileOrNoInstallFolderAnswersNullForEveryName) {
  // The install path source now reports no install folder, so the default constructor finds no
  // file to load.
  installPath_.present = false;
  YPlatformServices::setInstallPathSource(&installPath_);
  QovJuce_CombiXml withoutInstall;
  EXPECT_FALSE(withoutInstall.isLoaded());
  EXPECT_EQ(withoutInstall.findCombination("TestAmp"), nullptr);

  const juce::File broken(machine_.root().string() + "/combi.xml");
  // The amp tag is never closed, so this text does not parse, and the constructor that takes a
  // file reports nothing loaded.
  broken.replaceWithText("<Qov_combi><amp_set><amp>TestAmp</amp_set>");
  QovJuce_CombiXml unparsable(broken);
  EXPECT_FALSE(unparsable.isLoaded());
  EXPECT_EQ(unparsable.findCombination("TestAmp"), nullptr);
}

}  // namespace
