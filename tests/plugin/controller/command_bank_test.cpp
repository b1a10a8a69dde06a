// Bank, program and file commands on a real processor and bank folder.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/core/machine_root.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/patch/PatchManager.h"
#include "tests/plugin/controller/command_fixture.h"

namespace commandtest {
namespace {

using namespace InstCommand;

// Adds bankNames, which fills a list through the getBankNames command and ignores the command's
// answer.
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
  // A folder under the platform's program files folder. setBankFolder answers 0 and raises exactly
  // one alert, and neither the live nor the saved bank folder changes.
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
  // The same tail under the test machine root, spelt "program files", is accepted with -1. It
  // becomes both the live and the saved folder and raises no further alert.
  std::filesystem::create_directories(other);
  juce::String accepted(other.string());
  EXPECT_EQ(command(setBankFolder, &accepted), -1);
  EXPECT_EQ(processor->getPatchManager().getBankFolder(), accepted);
  EXPECT_EQ(PatchManager::getSavedBankFolder(), accepted);
  EXPECT_EQ(alerts.messages.size(), 1u);
}

TEST_F(BankCommands, ImportedBanksAnswerSuccessAndRefusedOnesFailure) {
  ASSERT_EQ(bankNames(), juce::StringArray({"Live", "Studio"}));
  // Gig.qvb is a byte copy of the Live bank placed outside the bank folder. Importing it adds a
  // bank named after the file and selects that bank at program 0.
  const auto outside = machine_.root() / "Gig.qvb";
  patchtest::writeBytes(outside, patchtest::readBytes(bankPath("Live")));
  juce::String good(outside.string());
  EXPECT_EQ(command(importBankFile, &good), -1);
  EXPECT_TRUE(bankNames().contains("Gig"));
  // getCurrentBank answers an index into the list that bankNames returns.
  EXPECT_EQ(bankNames()[command(getCurrentBank)], "Gig");
  EXPECT_EQ(command(getCurrentProgram), 0);

  const auto broken = machine_.root() / "Broken.qvb";
  // Three bytes are not a valid bank, so the import answers 0 and the bank list stays as it was.
  patchtest::writeBytes(broken, {1, 2, 3});
  juce::String bad(broken.string());
  const juce::StringArray before = bankNames();
  EXPECT_EQ(command(importBankFile, &bad), 0);
  EXPECT_EQ(bankNames(), before);
}

TEST_F(BankCommands, StoringRenamingAndMovingPatches) {
  // selectBankAndPatch takes the bank first and then the program. Bank 9 does not exist, so the
  // later call answers 0.
  ASSERT_EQ(command(selectBankAndPatch, 0, 1), -1);
  EXPECT_EQ(command(getCurrentBank), 0);
  EXPECT_EQ(command(getCurrentProgram), 1);
  EXPECT_EQ(command(selectBankAndPatch, 9, 0), 0);

  juce::String name("Crunch");
  // With arguments 1 and 0 the rename reaches the current patch, which getPatchName then reads
  // back.
  EXPECT_EQ(command(renamePatch, 1, 0, &name), -1);
  juce::String current;
  EXPECT_EQ(command(getPatchName, &current), -1);
  EXPECT_EQ(current, "Crunch");

  // After this store, slot 5 of the current bank carries the name "Crunch".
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
  // With two banks, moving index 0 to 2 puts it last.
  EXPECT_EQ(command(moveBank, 0, 2), -1);
  EXPECT_EQ(bankNames(), juce::StringArray({"Studio", "Rehearsal"}));

  // The patch in the current slot 9 is reset to the name "No Name".
  EXPECT_EQ(command(initStoredPatch), -1);
  command(getPatchNames, &names);
  EXPECT_EQ(names[9], "No Name");
}

TEST_F(BankCommands, CreatingAndDeletingBanks) {
  // createBank adds a third bank at index 2. Deleting it restores the two scanned banks, while
  // index 7 is neither valid nor deletable.
  EXPECT_EQ(command(createBank), -1);
  const juce::StringArray names = bankNames();
  ASSERT_EQ(names.size(), 3);
  EXPECT_EQ(command(isValidBank, 2), -1);
  EXPECT_EQ(command(deleteBank, 2), -1);
  EXPECT_EQ(bankNames(), juce::StringArray({"Live", "Studio"}));
  EXPECT_EQ(command(deleteBank, 7), 0);
  EXPECT_EQ(command(isValidBank, 7), 0);
}

TEST_F(BankCommands, FootSwitchBankStepsPassOverABankThatWentBadAfterTheScan) {
  ASSERT_EQ(command(createBank), -1);
  ASSERT_EQ(bankNames(), juce::StringArray({"Live", "Studio", "00000000"}));
  // Studio, at index 1, is damaged after the bank list was scanned and stays listed.
  patchtest::writeBytes(bankPath("Studio"), {1, 2, 3});
  Assigner& assigner = *processor->getAssigner();
  // The mode is toggled only when it is off, so the test goes on in global mode either way.
  if (!assigner.isGlobalMode()) assigner.toggleGlobalMode();
  ASSERT_TRUE(assigner.isMachineConnected());
  // Footswitch 4 steps to the next bank and footswitch 5 to the previous one.
  assigner.setGlobalSetting(1, 4, GlobalSettingInfo::nextBank, -1, nullptr);
  assigner.setGlobalSetting(1, 5, GlobalSettingInfo::prevBank, -1, nullptr);
  const struct {
    int from, switchIndex, selected;
  } cases[] = {{0, 4, 2}, {2, 5, 0}, {2, 4, 0}, {0, 5, 2}};
  for (const auto& c : cases) {
    ASSERT_EQ(command(selectBankAndPatch, c.from, 5), -1);
    // A press is a value of 127 followed by a release at 0, and the event's second field is the
    // switch number less one (switch 4 is 3).
    assigner.onControlEvent({2, c.switchIndex - 1, 127}, ControlSource::hardware);
    assigner.onControlEvent({2, c.switchIndex - 1, 0}, ControlSource::hardware);
    // Messages are pumped before the bank is read back.
    dsptest::pumpMessages();
    EXPECT_EQ(command(getCurrentBank), c.selected) << "switch " << c.switchIndex << " from " << c.from;
    // A stepped bank starts at program 0, even though program 5 was selected before the press.
    EXPECT_EQ(command(getCurrentProgram), 0);
  }
}

// Each press sees the bank's file as it is at that press, however the file
// changed since the last one: rewritten in place, replaced, removed.
TEST_F(BankCommands, FootSwitchBankStepsFollowABankThatChangesOnDiskBetweenPresses) {
  ASSERT_EQ(command(createBank), -1);
  ASSERT_EQ(bankNames(), juce::StringArray({"Live", "Studio", "00000000"}));
  const std::filesystem::path studio = bankPath("Studio");
  const recordtest::Bytes good = patchtest::readBytes(studio);
  recordtest::Bytes damaged = good;
  // Seven bytes at offset 8 are overwritten, which keeps the file's size but makes the bank
  // invalid.
  std::copy_n("damaged", 7, damaged.begin() + 8);
  // In place with its size kept, only the file's time tells the versions
  // apart, and two writes within one tick of the file system's clock share
  // it: the time is moved on.
  auto time = std::filesystem::last_write_time(studio);
  const auto inPlace = [&](const recordtest::Bytes& bytes) {
    {
      std::fstream file(studio, std::ios::binary | std::ios::in | std::ios::out);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Each in-place write moves the stored time one second past the previous one.
    time += std::chrono::seconds(1);
    std::filesystem::last_write_time(studio, time);
  };
  const auto replaced = [&](const recordtest::Bytes& bytes) {
    // The new bytes go to next.qvb first and are then renamed over Studio's path in one step.
    const auto next = machine_.root() / "next.qvb";
    patchtest::writeBytes(next, bytes);
    std::filesystem::rename(next, studio);
  };
  Assigner& assigner = *processor->getAssigner();
  if (!assigner.isGlobalMode()) assigner.toggleGlobalMode();
  ASSERT_TRUE(assigner.isMachineConnected());
  constexpr int next = 4, prev = 5;
  assigner.setGlobalSetting(1, next, GlobalSettingInfo::nextBank, -1, nullptr);
  assigner.setGlobalSetting(1, prev, GlobalSettingInfo::prevBank, -1, nullptr);
  const auto press = [&](int from, int switchIndex) {
    EXPECT_EQ(command(selectBankAndPatch, from, 5), -1);
    assigner.onControlEvent({2, switchIndex - 1, 127}, ControlSource::hardware);
    assigner.onControlEvent({2, switchIndex - 1, 0}, ControlSource::hardware);
    dsptest::pumpMessages();
    // Answers the bank selected after one press, starting from bank from with program 5 selected.
    return command(getCurrentBank);
  };
  const struct {
    const char* change;
    std::function<void()> apply;
    bool valid;
  } changes[] = {
      {"as scanned", [] {}, true},
      {"damaged in place", [&] { inPlace(damaged); }, false},
      {"mended in place", [&] { inPlace(good); }, true},
      {"replaced by a short file", [&] { replaced({1, 2, 3}); }, false},
      {"replaced by a good file", [&] { replaced(good); }, true},
      {"removed", [&] { std::filesystem::remove(studio); }, false},
      {"written again", [&] { patchtest::writeBytes(studio, good); }, true},
  };
  // The changes apply in order, each on top of the last. A valid Studio at 1 is reached by NEXT
  // from 0 and by PREV from 2. An invalid one sends NEXT from 0 to bank 2 and PREV from 2 to bank
  // 0.
  for (const auto& c : changes) {
    c.apply();
    EXPECT_EQ(press(0, next), c.valid ? 1 : 2) << "NEXT after " << c.change;
    EXPECT_EQ(press(2, prev), c.valid ? 1 : 0) << "PREV after " << c.change;
  }
}

TEST_F(BankCommands, PatchAndBankFilesGoOutAndComeBack) {
  ASSERT_EQ(command(selectBankAndPatch, 1, 0), -1);
  const auto patchFile = machine_.root() / "one.qvp";
  juce::String patchPath(patchFile.string());
  EXPECT_EQ(command(exportPatchFile, 0, 0, &patchPath), -1);
  EXPECT_EQ(command(importPatchFile, 0, 7, &patchPath), -1);
  juce::StringArray names;
  command(getPatchNames, &names);
  // The patch exported here is Studio's first, named "Studio0", and after the import it shows in
  // slot 7.
  EXPECT_EQ(names[7], "Studio0");

  const auto bankFile = machine_.root() / "copy.qvb";
  juce::String bankPathText(bankFile.string());
  EXPECT_EQ(command(exportBankFile, &bankPathText), -1);
  // The bank written out matches Live's file byte for byte.
  EXPECT_EQ(patchtest::readBytes(bankFile), patchtest::readBytes(bankPath("Live")));

  // A destination that cannot be written is reported, never half written.
  juce::String nowhere((machine_.root() / "missing" / "x.qvp").string());
  // The folder "missing" does not exist. The export answers 0, raises the "File Access Denied."
  // alert and creates no file.
  EXPECT_EQ(command(exportPatchFile, 0, 0, &nowhere), 0);
  ASSERT_FALSE(alerts.messages.empty());
  EXPECT_EQ(alerts.messages.back(), "File Access Denied.");
  EXPECT_FALSE(juce::File(nowhere).exists());
}

}  // namespace
}  // namespace commandtest
