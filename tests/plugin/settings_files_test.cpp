// "QovSettings.xml" and "GlobalSetting.xml": defaults, reading, clamping and
// saving.

#include <gtest/gtest.h>

#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// Each test starts with the user setting folder present, so writeSettings can put a
// QovSettings.xml in it; userSetting() from the base fixture is the folder these files are read
// from and saved to.
class SettingsFiles : public yelt::test::PluginTest {
 protected:
  SettingsFiles() { userSetting().createDirectory(); }
  void writeSettings(const juce::String& body) {
    // Wraps the body in the GlobalData_Setting root element; since this is a gtest fatal assertion
    // inside a void helper, a failed write returns only from the helper and the calling test goes
    // on.
    ASSERT_TRUE(userSetting().getChildFile("QovSettings.xml").replaceWithText("<GlobalData_Setting>" + body + "</GlobalData_Setting>"));
  }
};

TEST_F(SettingsFiles, WithoutAFileTheDefaultsStayAndTheFileIsLookedForAgain) {
  InstanceData data;
  // With no file, access leaves isLoaded false and every field at its default, e.g. masterLv 0.5.
  data.access();
  EXPECT_FALSE(data.isLoaded());
  EXPECT_EQ(data.inputSource, 0);
  EXPECT_FLOAT_EQ(data.masterLv, 0.5f);
  EXPECT_EQ(data.patchIdx, 0);
  EXPECT_EQ(data.gsFunction[2], 0);
  EXPECT_FALSE(data.assignEnable);

  // Writing the file after a failed access and calling access again loads it: a missing file is
  // not remembered as missing.
  writeSettings("<PatchIdx>9</PatchIdx>");
  EXPECT_EQ(data.access().patchIdx, 9);
  EXPECT_TRUE(data.isLoaded());
  EXPECT_FLOAT_EQ(data.masterLv, 0.0f);  // missing from an existing file: 0
}

TEST_F(SettingsFiles, EveryFieldIsReadFromTheSeededFile) {
  // getUserSettingFolder recreates the deleted folder; going by the expectations, it seeds a
  // QovSettings.xml whose values differ from the defaults, with -1 in four gsPatch slots and in
  // gsPatchH620.
  userSetting().deleteRecursively();
  getUserSettingFolder();
  InstanceData data;
  data.access();
  ASSERT_TRUE(data.isLoaded());
  EXPECT_EQ(data.inputSource, 2);
  EXPECT_FLOAT_EQ(data.masterLv, 0.75f);
  EXPECT_EQ(data.patchIdx, 5);
  EXPECT_EQ(std::vector<int>(data.gsFunction, data.gsFunction + 5), (std::vector<int>{1, 2, 5, 6, 7}));
  EXPECT_EQ(data.gsFunctionH620, 8);
  EXPECT_EQ(std::vector<int>(data.gsPatch, data.gsPatch + 5), (std::vector<int>{-1, -1, 12, -1, -1}));
  EXPECT_EQ(data.gsPatchH620, -1);
  EXPECT_TRUE(data.assignEnable);
}

// The rows show how out-of-range values read. PatchIdx 128 or -1 and InputSource 3 or -1 fall back
// to 0, while MasterLv is clamped, 1.5 to 1.0 and -2 to 0. Unparsable "x7", "nan" and Enable
// "TRUE" read 0 or false. 127 and 1 are kept as upper edges. GS_Assign1 takes 8 but not 9, and
// GS_Assign1ex -2 or 128 reads 0.
TEST_F(SettingsFiles, ValuesOutsideTheirRangesReadAsDefaults) {
  const struct {
    const char* body;
    int patch, input, function1, patch1;
    float level;
    bool enable;
  } cases[] = {
      {"<PatchIdx>128</PatchIdx><InputSource>3</InputSource><MasterLv>1.5</MasterLv>", 0, 0, 0, 0, 1.0f, false},
      {"<PatchIdx>-1</PatchIdx><InputSource>-1</InputSource><MasterLv>-2</MasterLv>", 0, 0, 0, 0, 0.0f, false},
      {"<PatchIdx>x7</PatchIdx><MasterLv>nan</MasterLv><AssignerData><Enable>TRUE</Enable></AssignerData>", 0, 0, 0, 0, 0.0f, false},
      {"<PatchIdx>127</PatchIdx><InputSource>1</InputSource><MasterLv>1</MasterLv>"
       "<AssignerData><GS_Assign1>9</GS_Assign1><GS_Assign1ex>128</GS_Assign1ex><Enable>true</Enable></AssignerData>",
       127, 1, 0, 0, 1.0f, true},
      {"<AssignerData><GS_Assign1>8</GS_Assign1><GS_Assign1ex>-2</GS_Assign1ex></AssignerData>", 0, 0, 8, 0, 0.0f, false},
  };
  // Each row writes its file and reads it with a fresh InstanceData, so nothing carries over from
  // the previous row; streaming c.body names the failing row.
  for (const auto& c : cases) {
    writeSettings(c.body);
    InstanceData data;
    data.access();
    EXPECT_EQ(data.patchIdx, c.patch) << c.body;
    EXPECT_EQ(data.inputSource, c.input) << c.body;
    EXPECT_EQ(data.gsFunction[0], c.function1) << c.body;
    EXPECT_EQ(data.gsPatch[0], c.patch1) << c.body;
    EXPECT_FLOAT_EQ(data.masterLv, c.level) << c.body;
    EXPECT_EQ(data.assignEnable, c.enable) << c.body;
  }
}

TEST_F(SettingsFiles, SavedValuesReadBackAndTheLastSaveWins) {
  InstanceData first;
  // The ampersand and angle brackets check that saving escapes them and reading restores the exact
  // name.
  first.bankFileName = "/banks/Rock & <Roll>.qvb";
  first.patchIdx = 17;
  first.masterLv = 0.25f;
  first.gsFunction[4] = 5;
  first.gsPatch[4] = 33;
  first.gsPatchH620 = 2;
  first.assignEnable = true;
  ASSERT_TRUE(first.save());
  InstanceData second;
  second.patchIdx = 18;
  // second overwrites what first wrote, so a fresh read sees 18.
  ASSERT_TRUE(second.save());

  const auto text = userSetting().getChildFile("QovSettings.xml").loadFileAsString();
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  InstanceData read;
  EXPECT_EQ(read.access().patchIdx, 18);

  // Saving first again restores all of its fields, which a fresh read then checks one by one.
  ASSERT_TRUE(first.save());
  InstanceData again;
  again.access();
  EXPECT_EQ(again.bankFileName, "/banks/Rock & <Roll>.qvb");
  EXPECT_EQ(again.patchIdx, 17);
  EXPECT_FLOAT_EQ(again.masterLv, 0.25f);
  EXPECT_EQ(again.gsFunction[4], 5);
  EXPECT_EQ(again.gsPatch[4], 33);
  EXPECT_EQ(again.gsPatchH620, 2);
  EXPECT_TRUE(again.assignEnable);
  // No *.tmp file remains in the folder after the three saves.
  EXPECT_EQ(userSetting().getNumberOfChildFiles(juce::File::findFiles, "*.tmp"), 0);
}

TEST_F(SettingsFiles, AnUnreadableFileIsLoggedAndKeepsTheFields) {
  // The missing '>' on the closing tag makes the XML unparsable.
  writeSettings("<PatchIdx>3</PatchIdx");
  juce::String logged;
  // Appends every message it gets to the caller's string.
  struct Capture : juce::Logger {
    juce::String& into;
    explicit Capture(juce::String& target) : into(target) {}
    void logMessage(const juce::String& message) override { into += message; }
  } capture(logged);
  // The logger is installed only around access and removed before capture goes out of scope, so
  // JUCE keeps no pointer to it.
  juce::Logger::setCurrentLogger(&capture);
  InstanceData data;
  data.access();
  juce::Logger::setCurrentLogger(nullptr);
  EXPECT_FALSE(data.isLoaded());
  EXPECT_EQ(data.patchIdx, 0);
  // Exactly one message, naming the full path, is logged.
  EXPECT_EQ(logged, "Error when opening: " + userSetting().getChildFile("QovSettings.xml").getFullPathName());
}

TEST_F(SettingsFiles, SavingNeedsTheSettingFolder) {
  userSetting().deleteRecursively();
  // With the folder deleted and no install path present, neither save can make the folder, so both
  // report false and the folder stays absent.
  installPath_.present = false;
  YPlatformServices::setInstallPathSource(&installPath_);
  InstanceData data;
  EXPECT_FALSE(data.save());
  GlobalData global;
  EXPECT_FALSE(global.save());
  EXPECT_FALSE(userSetting().exists());
}

TEST_F(SettingsFiles, TheBankFolderIsStoredAndReadBack) {
  GlobalData global;
  // Without a file the bank folder is empty; bankFolder gives an assignable value, so the next
  // line sets what save writes.
  EXPECT_EQ(global.bankFolder(), "");
  global.bankFolder() = "/home/user/My Banks";
  ASSERT_TRUE(global.save());
  const auto text = userSetting().getChildFile("GlobalSetting.xml").loadFileAsString();
  EXPECT_TRUE(text.contains("<GlobalUserInf_Setting>"));
  GlobalData read;
  // A new GlobalData gives back the stored folder and reports loaded without an explicit access
  // call.
  EXPECT_EQ(read.bankFolder(), "/home/user/My Banks");
  EXPECT_TRUE(read.isLoaded());
}

}  // namespace
