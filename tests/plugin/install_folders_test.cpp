// Install folder, the paths built on it, and the seeding of the user folders.

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLinuxServices.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// useInstallPath makes the fake source answer a given value. makeInstallFolder builds an install
// folder under the test machine's root, holding two banks (one in a subfolder), and points the
// source at it.
class InstallFolders : public yelt::test::PluginTest {
 protected:
  void useInstallPath(const juce::String& value) {
    installPath_.value = value;
    YPlatformServices::setInstallPathSource(&installPath_);
  }
  juce::File makeInstallFolder() {
    const juce::File folder(machine_.root().string() + "/install");
    folder.getChildFile("fxbanks/sub").createDirectory();
    folder.getChildFile("fxbanks/a.qvb").replaceWithText("bank a");
    folder.getChildFile("fxbanks/sub/b.qvb").replaceWithText("bank b");
    useInstallPath(folder.getFullPathName());
    return folder;
  }
};

// The install folder gets exactly one trailing slash, whether or not the value ends in one.
// Backslashes become forward slashes.
TEST_F(InstallFolders, PathsAreBuiltOnTheInstallFolderWithOneSeparator) {
  useInstallPath("/opt/yelt/qov");
  EXPECT_EQ(getInstallFolder(), "/opt/yelt/qov/");
  EXPECT_EQ(getResourcesFolder(), "/opt/yelt/qov/resources");
  EXPECT_EQ(getModulePath("Octave"), "/opt/yelt/qov/resources/Octave.so");
  EXPECT_EQ(getArchivePath("Common"), "/opt/yelt/qov/resources/Common.yrc");
  EXPECT_EQ(getArchiveResourcePath("Common", "knob.png"), "/opt/yelt/qov/resources/Common.yrc/resource/knob.png");
  EXPECT_EQ(getInstallSettingFolder(), "/opt/yelt/qov/setting");
  EXPECT_EQ(getInstallBankFolder(), "/opt/yelt/qov/fxbanks");

  useInstallPath("/opt/yelt/qov/");
  EXPECT_EQ(getResourcesFolder(), "/opt/yelt/qov/resources");
  useInstallPath("\\opt\\yelt\\qov");
  EXPECT_EQ(getResourcesFolder(), "/opt/yelt/qov/resources");
}

TEST_F(InstallFolders, NoUsableInstallFolderGivesEmptyPathsNeverRelativeOnes) {
  // Empty, relative and drive-relative values all give empty paths, and so does an absent value.
  for (const char* value : {"", "relative/folder", "C:resources"}) {
    useInstallPath(value);
    EXPECT_EQ(getInstallFolder(), "") << value;
    EXPECT_EQ(getResourcesFolder(), "") << value;
    EXPECT_EQ(getModulePath("Octave"), "") << value;
    EXPECT_EQ(getArchiveResourcePath("Common", "knob.png"), "") << value;
    EXPECT_EQ(getInstallBankFolder(), "") << value;
  }
  installPath_.present = false;
  EXPECT_EQ(getArchivePath("Common"), "");
}

// An absent value is read again on every call, so two calls make two reads. A found value is kept,
// so later changes to the source have no effect and reads stop at 3.
TEST_F(InstallFolders, AFailedReadIsRetriedAndASuccessfulOneKept) {
  installPath_.present = false;
  EXPECT_EQ(getInstallFolder(), "");
  EXPECT_EQ(getInstallFolder(), "");
  EXPECT_EQ(installPath_.reads, 2);
  installPath_.present = true;
  installPath_.value = "/opt/qov";
  EXPECT_EQ(getInstallFolder(), "/opt/qov/");
  installPath_.value = "/elsewhere";
  EXPECT_EQ(getInstallFolder(), "/opt/qov/");
  EXPECT_EQ(installPath_.reads, 3);
}

TEST_F(InstallFolders, ALongValueIsUsedAtItsFullLength) {
  // 1 + 40*11 + 3 = 444 characters. The value is kept whole, and only the trailing slash is added.
  const auto longFolder = "/" + juce::String::repeatedString("abcdefghij/", 40) + "end";
  useInstallPath(longFolder);
  EXPECT_EQ(getInstallFolder(), longFolder + "/");
}

TEST_F(InstallFolders, NamesFromOutsideInputNeverLeaveTheirFolder) {
  useInstallPath("/opt/qov");
  // Empty, dot, parent, separators and a control character each give an empty path, whether used
  // as module, archive or resource name.
  for (const char* name : {"..", "../etc", "a/b", "a\\b", "", ".", "bad\x01name"}) {
    EXPECT_EQ(getModulePath(name), "") << name;
    EXPECT_EQ(getArchivePath(name), "") << name;
    EXPECT_EQ(getArchiveResourcePath(name, "knob.png"), "") << name;
    EXPECT_EQ(getArchiveResourcePath("Common", name), "") << name;
  }
}

// The first call copies the install banks, subfolders included, into the documents folder. Later
// calls return the same folder without copying again, so a deleted bank stays deleted and a new
// install bank does not appear.
TEST_F(InstallFolders, TheUserBankFolderIsSeededOnceFromTheInstallFolder) {
  const auto install = makeInstallFolder();
  const juce::File banks(getUserBankFolder());
  EXPECT_EQ(banks, documents().getChildFile("YELT/QOV/fxbanks"));
  EXPECT_EQ(banks.getChildFile("a.qvb").loadFileAsString(), "bank a");
  EXPECT_EQ(banks.getChildFile("sub/b.qvb").loadFileAsString(), "bank b");

  banks.getChildFile("a.qvb").deleteFile();
  install.getChildFile("fxbanks/c.qvb").replaceWithText("bank c");
  EXPECT_EQ(juce::File(getUserBankFolder()), banks);
  EXPECT_FALSE(banks.getChildFile("a.qvb").exists());
  EXPECT_FALSE(banks.getChildFile("c.qvb").exists());
}

// An existing folder counts as seeded even when empty, and nothing is copied into it.
TEST_F(InstallFolders, AnExistingEmptyUserFolderIsUsedUnchanged) {
  makeInstallFolder();
  const auto banks = documents().getChildFile("YELT/QOV/fxbanks");
  ASSERT_TRUE(banks.createDirectory());
  EXPECT_EQ(juce::File(getUserBankFolder()), banks);
  EXPECT_EQ(banks.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// With no install path, or one that does not exist, the setting folder path is still answered but
// not created.
TEST_F(InstallFolders, WithoutASeedNoUserFolderIsCreated) {
  installPath_.present = false;
  const juce::File setting(getUserSettingFolder());
  EXPECT_EQ(setting, userSetting());
  EXPECT_FALSE(setting.exists());
  useInstallPath(machine_.root().string() + "/no-such-install");
  EXPECT_FALSE(juce::File(getUserSettingFolder()).exists());
}

TEST_F(InstallFolders, TheTestInstallFolderSeedsTheSettingFolder) {
  // The fixture's install folder provides QovSettings.xml, which appears in the user setting
  // folder.
  EXPECT_TRUE(juce::File(getUserSettingFolder()).getChildFile("QovSettings.xml").existsAsFile());
}

TEST(PluginVersion, ComesFromTheBuild) {
  EXPECT_TRUE(getPluginVersion().matchesWildcard("*.*.*", false)) << getPluginVersion();
}

}  // namespace

namespace {

// The Linux source reads the value the installer records in the machine's registry.
TEST_F(InstallFolders, LinuxSourceReadsTheRecordedPathAtFullLength) {
  // Reading fails before the key exists, and again with the key but no Path value. A 305-character
  // value is then read back whole.
  YLinuxInstallPathSource source;
  juce::String read;
  EXPECT_FALSE(source.readInstallPath(read));

  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, "SOFTWARE\\Yelt\\Qov",
                                     platform::registry::key_all_access, key.out()),
            0);
  EXPECT_FALSE(source.readInstallPath(read));

  const std::string longPath = "/opt/" + std::string(300, 'q');
  ASSERT_EQ(platform::reg_set_string(key.get(), "Path", longPath), 0);
  ASSERT_TRUE(source.readInstallPath(read));
  EXPECT_EQ(read, juce::String(longPath));
}

}  // namespace
