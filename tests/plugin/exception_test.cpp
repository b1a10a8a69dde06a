// Error objects write to the error log when they are made, shown or not.

#include <gtest/gtest.h>

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

class ErrorObjects : public yelt::test::PluginTest {
 protected:
  juce::String log() const { return userSetting().getChildFile("ErrLog.log").loadFileAsString(); }
};

TEST_F(ErrorObjects, MessagesGoToTheErrorLogWithItsWelcomeText) {
  getUserSettingFolder();
  ASSERT_TRUE(YErrorLog::open());
  YExceptionInvalidBankData();
  YExceptionUnInit("Patch manager");
  YExceptionAccessDenied();
  YExceptionInvalidPatchData();
  YErrorLog::close();

  const auto text = log();
  EXPECT_TRUE(text.contains("QOV Plug-in log start:"));
  EXPECT_TRUE(text.contains("Invalid Bank Data."));
  EXPECT_TRUE(text.contains("Patch manager is not initialized."));
  EXPECT_TRUE(text.contains("File Access Denied."));
  EXPECT_TRUE(text.contains("Invalid Patch Data."));
}

TEST_F(ErrorObjects, UserTextIsNeverAFormat) {
  const YExceptionInvalidFolder folder("/home/%s%n%d/banks");
  EXPECT_EQ(folder.getMessage(), "Folder /home/%s%n%d/banks cannot be selected.");
  EXPECT_EQ(YExceptionUnInit("%s%s").getMessage(), "%s%s is not initialized.");
}

// Without an install there is nothing to seed the setting folder from: the
// log makes it, since that is where the user reads why there are no
// effects. A folder that cannot be made leaves logging off.
TEST_F(ErrorObjects, TheLogMakesAMissingSettingFolderOrStaysOff) {
  installPath_.present = false;
  YPlatformServices::setInstallPathSource(&installPath_);
  ASSERT_TRUE(YErrorLog::open());
  YExceptionInvalidBankData();
  YErrorLog::close();
  EXPECT_TRUE(log().contains("Invalid Bank Data."));

  const juce::File parent = userSetting().getParentDirectory();
  ASSERT_TRUE(parent.deleteRecursively());
  ASSERT_TRUE(parent.replaceWithText("a file where the folder goes"));
  EXPECT_FALSE(YErrorLog::open());
  EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
  YExceptionInvalidBankData();
  EXPECT_FALSE(userSetting().exists());
}

class RecordingResponder : public YAlertResponder {
 public:
  bool answer(const juce::String& message, bool confirmation) override {
    messages.add(message);
    confirmations += confirmation ? 1 : 0;
    return true;
  }
  juce::StringArray messages;
  int confirmations = 0;
};

TEST_F(ErrorObjects, ShowPutsTheMessageInTheAlertBox) {
  RecordingResponder responder;
  setAlertResponder(&responder);
  YExceptionInvalidPatchData().show();
  setAlertResponder(nullptr);
  EXPECT_EQ(responder.messages, juce::StringArray("Invalid Patch Data."));
  EXPECT_EQ(responder.confirmations, 0);
}

}  // namespace
