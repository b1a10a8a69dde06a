// Bank, program and file commands on a real processor and bank folder.
#include <gtest/gtest.h>

#include "platform/core/machine_root.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/patch/PatchManager.h"
#include "tests/plugin/controller/command_fixture.h"

namespace commandtest {
namespace {

using namespace InstCommand;

class BankCommands : public CommandTest {
protected:
  juce::StringArray bankNames() {
    juce::StringArray names;
    command(getBankNames, &names);
    return names;
  }
};

TEST_F(BankCommands, BankFoldersUnderProgramFilesAreRefused) {
  const juce::String before = processor->getPatchManager().getBankFolder();
  const auto refused = platform::program_files_folder() / "Yelt" / "banks";
  std::filesystem::create_directories(refused);
  juce::String folder(refused.string());
  EXPECT_EQ(command(setBankFolder, &folder), 0);
  ASSERT_EQ(alerts.messages.size(), 1u);
  EXPECT_EQ(alerts.messages[0], "Folder " + folder + " cannot be selected.");
  EXPECT_EQ(processor->getPatchManager().getBankFolder(), before);
  EXPECT_EQ(PatchManager::getSavedBankFolder(), before);

  // The test is on the exact letters of the path.
  const auto other = machine_.root() / "program files" / "banks";
  std::filesystem::create_directories(other);
  juce::String accepted(other.string());
  EXPECT_EQ(command(setBankFolder, &accepted), -1);
  EXPECT_EQ(processor->getPatchManager().getBankFolder(), accepted);
  EXPECT_EQ(PatchManager::getSavedBankFolder(), accepted);
  EXPECT_EQ(alerts.messages.size(), 1u);
}

TEST_F(BankCommands, ImportedBanksAnswerSuccessAndRefusedOnesFailure) {
  ASSERT_EQ(bankNames(), juce::StringArray({"Live", "Studio"}));
  const auto outside = machine_.root() / "Gig.qvb";
  patchtest::writeBytes(outside, patchtest::readBytes(bankPath("Live")));
  juce::String good(outside.string());
  EXPECT_EQ(command(importBankFile, &good), -1);
  EXPECT_TRUE(bankNames().contains("Gig"));
  EXPECT_EQ(bankNames()[command(getCurrentBank)], "Gig");
  EXPECT_EQ(command(getCurrentProgram), 0);

  const auto broken = machine_.root() / "Broken.qvb";
  patchtest::writeBytes(broken, {1, 2, 3});
  juce::String bad(broken.string());
  const juce::StringArray before = bankNames();
  EXPECT_EQ(command(importBankFile, &bad), 0);
  EXPECT_EQ(bankNames(), before);
}

TEST_F(BankCommands, StoringRenamingAndMovingPatches) {
  ASSERT_EQ(command(selectBankAndPatch, 0, 1), -1);
  EXPECT_EQ(command(getCurrentBank), 0);
  EXPECT_EQ(command(getCurrentProgram), 1);
  EXPECT_EQ(command(selectBankAndPatch, 9, 0), 0);

  juce::String name("Crunch");
  EXPECT_EQ(command(renamePatch, 1, 0, &name), -1);
  juce::String current;
  EXPECT_EQ(command(getPatchName, &current), -1);
  EXPECT_EQ(current, "Crunch");

  EXPECT_EQ(command(storePatch, 0, 5), -1);
  juce::StringArray names;
  ASSERT_EQ(command(getPatchNames, &names), -1);
  EXPECT_EQ(names[5], "Crunch");

  EXPECT_EQ(command(movePatch, 5, 9), -1);
  EXPECT_EQ(command(getCurrentProgram), 9);  // the moved slot
  command(getPatchNames, &names);
  EXPECT_EQ(names[9], "Crunch");

  juce::String bankName("Rehearsal");
  EXPECT_EQ(command(renameCurrentBank, &bankName), -1);
  EXPECT_EQ(bankNames(), juce::StringArray({"Rehearsal", "Studio"}));
  EXPECT_EQ(command(moveBank, 0, 2), -1);
  EXPECT_EQ(bankNames(), juce::StringArray({"Studio", "Rehearsal"}));

  EXPECT_EQ(command(initStoredPatch), -1);
  command(getPatchNames, &names);
  EXPECT_EQ(names[9], "No Name");
}

TEST_F(BankCommands, CreatingAndDeletingBanks) {
  EXPECT_EQ(command(createBank), -1);
  const juce::StringArray names = bankNames();
  ASSERT_EQ(names.size(), 3);
  EXPECT_EQ(command(isValidBank, 2), -1);
  EXPECT_EQ(command(deleteBank, 2), -1);
  EXPECT_EQ(bankNames(), juce::StringArray({"Live", "Studio"}));
  EXPECT_EQ(command(deleteBank, 7), 0);
  EXPECT_EQ(command(isValidBank, 7), 0);
}

TEST_F(BankCommands, PatchAndBankFilesGoOutAndComeBack) {
  ASSERT_EQ(command(selectBankAndPatch, 1, 0), -1);
  const auto patchFile = machine_.root() / "one.qvp";
  juce::String patchPath(patchFile.string());
  EXPECT_EQ(command(exportPatchFile, 0, 0, &patchPath), -1);
  EXPECT_EQ(command(importPatchFile, 0, 7, &patchPath), -1);
  juce::StringArray names;
  command(getPatchNames, &names);
  EXPECT_EQ(names[7], "Studio0");

  const auto bankFile = machine_.root() / "copy.qvb";
  juce::String bankPathText(bankFile.string());
  EXPECT_EQ(command(exportBankFile, &bankPathText), -1);
  EXPECT_EQ(patchtest::readBytes(bankFile), patchtest::readBytes(bankPath("Live")));

  // A destination that cannot be written is reported, never half written.
  juce::String nowhere((machine_.root() / "missing" / "x.qvp").string());
  EXPECT_EQ(command(exportPatchFile, 0, 0, &nowhere), 0);
  ASSERT_FALSE(alerts.messages.empty());
  EXPECT_EQ(alerts.messages.back(), "File Access Denied.");
  EXPECT_FALSE(juce::File(nowhere).exists());
}

}  // namespace
}  // namespace commandtest
