// The patch page against the scripted controller: each button's exact
// command sequence with the refresh that follows, the bank list's shape,
// selections that are asked, refused or fail, renames and moves.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/SectionPatch.h"
#include "plugin/editor/YFileDialogs.h"
#include "tests/plugin/juce_environment.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/synthetic_mouse.h"

namespace {

using yelt::test::ScriptedController;
namespace cmd = InstCommand;
using Numbers = std::vector<int>;

// The refresh's reading of the lists and marks.
const Numbers refreshReads{cmd::getBankNames, cmd::getCurrentBank, cmd::getPatchNames, cmd::getCurrentProgram};

// Appends b to a copy of a, so expected sequences can be built in pieces: {isPatchEdited,
// createBank} + changed gives isPatchEdited, createBank, clearPatchEdited, then the four refresh
// reads.
Numbers operator+(Numbers a, const Numbers& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records each message the section shows, confirmations in questions and plain alerts in alerts,
// and answers every one with reply.
struct Answers : YAlertResponder {
  bool answer(const juce::String& message, bool confirmation) override {
    (confirmation ? questions : alerts).push_back(message.toStdString());
    return reply;
  }
  std::vector<std::string> questions, alerts;
  // True confirms every question; a test sets it false to cancel them all.
  bool reply = true;
};

// Every file dialog chooses `path`; the requests are kept.
struct Chooser : YFileDialogRunner {
  DialogAnswer runFileDialog(const FileDialogRequest& request) override {
    files.push_back(request);
    return {true, path, {}};
  }
  DialogAnswer runFolderDialog(const FolderDialogRequest& request) override {
    folders.push_back(request);
    return {true, path, {}};
  }
  // Both dialogs hand back this path; the import test checks that importPatchFile receives it
  // unchanged.
  juce::String path = "/tmp/chosen";
  std::vector<FileDialogRequest> files;
  std::vector<FolderDialogRequest> folders;
};

// Installs Answers and Chooser as the process-wide responder and runner and scripts the controller
// from the fields below; the section reads those fields when it is built, so tests change them
// before build().
class PatchPage : public ::testing::Test {
 protected:
  PatchPage() {
    setAlertResponder(&answers);
    setFileDialogRunner(&chooser);
    controller.answer(cmd::getBankNames, [this](int, int, void* data) {
      *static_cast<juce::StringArray*>(data) = banks;
      return cmd::kSuccess;
    });
    controller.answer(cmd::getPatchNames, [this](int, int, void* data) {
      auto& names = *static_cast<juce::StringArray*>(data);
      names.clear();
      // Every bank gets 128 names of the form prefix plus index, so with "P" patch 11 is "P11";
      // the bank number is ignored.
      for (int i = 0; i < 128; ++i) names.add(patchPrefix + juce::String(i));
      return cmd::kSuccess;
    });
    // The current bank and program come back as the command's return value, not through data; -1
    // stands for none in the empty-list test.
    controller.answer(cmd::getCurrentBank, [this](int, int, void*) { return currentBank; });
    controller.answer(cmd::getCurrentProgram, [this](int, int, void*) { return currentProgram; });
    controller.answer(cmd::isPatchEdited, [this](int, int, void*) { return edited ? 1 : 0; });
    controller.answer(cmd::isValidBank, cmd::kSuccess);
    // Every command that changes the instance simply succeeds; single tests replace one of them
    // with kFailure.
    for (int number : {cmd::selectBankAndPatch, cmd::moveBank, cmd::movePatch, cmd::renameCurrentBank, cmd::renamePatch,
                       cmd::storePatch, cmd::setBankFolder, cmd::importPatchFile, cmd::exportPatchFile,
                       cmd::importBankFile, cmd::exportBankFile, cmd::initStoredPatch, cmd::createBank,
                       cmd::deleteBank})
      controller.answer(number, cmd::kSuccess);
  }
  // Removes the global hooks so nothing after this test reaches its destroyed Answers and Chooser.
  ~PatchPage() override {
    setAlertResponder(nullptr);
    setFileDialogRunner(nullptr);
  }
  // Building the section runs its first refresh; clearing the records afterwards leaves only what
  // the test's own actions send.
  void build() {
    section = std::make_unique<SectionPatch>(controller);
    controller.clearRecords();
  }
  // Sends a left-button press straight to the table at its own coordinates; the tests' notes put
  // (10, 8) at row 0 and (10, 40) at row 2 of column 0.
  void press(EditableTable& table, int x, int y) {
    const juce::Point<float> at{float(x), float(y)};
    table.mouseDown(yelt::test::mouseEventAt(at, juce::ModifierKeys::leftButtonModifier, at, &table));
  }

  ScriptedController controller;
  Answers answers;
  Chooser chooser;
  juce::StringArray banks{"Factory", "Live", "Studio"};
  juce::String patchPrefix = "P";
  int currentBank = 1;
  int currentProgram = 10;
  bool edited = false;
  std::unique_ptr<SectionPatch> section;
};

// Defaults: three banks with bank 1 ("Live") current and program 10 current.
TEST_F(PatchPage, RefreshFillsBothListsAndMarksTheInstancesBankAndProgram) {
  build();
  EditableTable& bankList = section->getBankTable();
  EXPECT_EQ(bankList.numRows, 3);
  EXPECT_EQ(bankList.getCellText(2, 0), "Studio");
  EXPECT_EQ(bankList.getSelectedRow(), 1);
  // getCellText takes row, then column; with eight rows per column, row 3 of column 1 is patch 1 *
  // 8 + 3 = 11.
  EXPECT_EQ(section->getPatchTable().getCellText(3, 1), "P11");
  // Program 10: row 2 of column 1.
  EXPECT_EQ(section->getPatchTable().getSelectedRow(), 2);
  EXPECT_EQ(section->getPatchTable().getSelectedColumn(), 1);
  EXPECT_EQ(section->getSelectedPatch(), 10);
  EXPECT_FALSE(bankList.showVerticalBar);
  // Three banks fit without a scroll bar at a column width of 244; the next test's seven banks
  // show the bar and leave 228, 16 pixels less.
  EXPECT_EQ(bankList.cellBounds(0, 0).getWidth(), 244);
}

TEST_F(PatchPage, SevenBanksShowTheBarAndNarrowTheColumn) {
  banks = {"a", "b", "c", "d", "e", "f", "g"};
  build();
  EXPECT_TRUE(section->getBankTable().showVerticalBar);
  EXPECT_EQ(section->getBankTable().cellBounds(0, 0).getWidth(), 228);
}

// Without banks and with a failing name read, the bank table still keeps 8 blank rows and the
// patch mark falls to row 0.
TEST_F(PatchPage, WithoutBankOrProgramTheListsStayEmptyAndUnmarked) {
  banks.clear();
  currentBank = -1;
  currentProgram = -1;
  controller.answer(cmd::getPatchNames, cmd::kFailure);
  build();
  EXPECT_EQ(section->getBankTable().numRows, 8);
  EXPECT_EQ(section->getBankTable().getCellText(0, 0), "");
  EXPECT_EQ(section->getPatchTable().getCellText(0, 0), "");
  EXPECT_EQ(section->getPatchTable().getSelectedRow(), 0);
}

// With edited false no question is asked; exports and the new-patch button send no refresh, and
// store skips the edited check.
TEST_F(PatchPage, EachButtonSendsItsCommandsAndRefreshes) {
  const Numbers changed = Numbers{cmd::clearPatchEdited} + refreshReads;
  const std::map<SectionPatch::ButtonId, Numbers> expected{
      {SectionPatch::folderButton, Numbers{cmd::isPatchEdited, cmd::setBankFolder} + changed},
      {SectionPatch::newBankButton, Numbers{cmd::isPatchEdited, cmd::createBank} + changed},
      {SectionPatch::deleteBankButton, Numbers{cmd::isPatchEdited, cmd::deleteBank} + changed},
      {SectionPatch::importBankButton, Numbers{cmd::isPatchEdited, cmd::importBankFile} + changed},
      {SectionPatch::exportBankButton, Numbers{cmd::isPatchEdited, cmd::exportBankFile}},
      {SectionPatch::importPatchButton, Numbers{cmd::isPatchEdited, cmd::importPatchFile} + changed},
      {SectionPatch::exportPatchButton, Numbers{cmd::isPatchEdited, cmd::exportPatchFile}},
      {SectionPatch::storeButton, Numbers{cmd::storePatch} + changed},
      {SectionPatch::newPatchButton, Numbers{cmd::isPatchEdited, cmd::initEditedPatch, cmd::markPatchEdited}},
      {SectionPatch::deletePatchButton, Numbers{cmd::isPatchEdited, cmd::initStoredPatch} + changed},
  };
  build();
  for (const auto& [button, numbers] : expected) {
    // Cleared per button so each expectation holds only that click's commands.
    controller.clearRecords();
    section->getButton(button).triggerClick();
    // Lets work the click posted run before the records are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(controller.commandNumbers(), numbers) << "button " << button;
  }
  EXPECT_TRUE(answers.questions.empty());
}

// All four clicks share one dispatch loop; only the import and export open file dialogs, so the
// export's request is files[1].
TEST_F(PatchPage, ButtonsNameTheSelectedBankPatchAndChosenFile) {
  build();
  juce::String importedPath;
  controller.answer(cmd::importPatchFile, [&importedPath](int, int, void* data) {
    importedPath = *static_cast<juce::String*>(data);
    return cmd::kSuccess;
  });
  section->getButton(SectionPatch::importPatchButton).triggerClick();
  section->getButton(SectionPatch::exportPatchButton).triggerClick();
  section->getButton(SectionPatch::storeButton).triggerClick();
  section->getButton(SectionPatch::deleteBankButton).triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  const auto imported = controller.commandsNumbered(cmd::importPatchFile).at(0);
  // a and b carry the marked bank 1 and patch 10.
  EXPECT_EQ(imported.a, 1);
  EXPECT_EQ(imported.b, 10);
  EXPECT_EQ(importedPath, "/tmp/chosen");
  EXPECT_EQ(controller.commandsNumbered(cmd::exportPatchFile).at(0).a, 10);
  EXPECT_EQ(controller.commandsNumbered(cmd::storePatch).at(0).a, 1);
  EXPECT_EQ(controller.commandsNumbered(cmd::storePatch).at(0).b, 10);
  EXPECT_EQ(controller.commandsNumbered(cmd::deleteBank).at(0).a, 1);
  // The export proposes the patch's name beside the current directory.
  ASSERT_EQ(chooser.files.size(), 2u);
  // The proposal is patch 10's name "P10" with ".qvp" appended.
  EXPECT_EQ(chooser.files[1].initialName, "P10.qvp");
  EXPECT_TRUE(chooser.files[1].save);
}

// Patch 0 is named "a/0"; the slash makes the export propose no name at all.
TEST_F(PatchPage, AnUnsafeNameProposesNoFileName) {
  patchPrefix = "a/";
  currentProgram = 0;
  build();
  section->getButton(SectionPatch::exportPatchButton).triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  ASSERT_EQ(chooser.files.size(), 1u);
  EXPECT_EQ(chooser.files[0].initialName, "");
}

// With one bank, delete sends no command, not even the edited check, and asks nothing although the
// patch is edited.
TEST_F(PatchPage, OneBankMakesDeleteSilent) {
  banks = {"Factory"};
  currentBank = 0;
  edited = true;
  build();
  section->getButton(SectionPatch::deleteBankButton).triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  EXPECT_TRUE(controller.commands.empty());
  EXPECT_TRUE(answers.questions.empty());
}

// The cancelled answer stops the button after the edited check, so createBank is never sent.
TEST_F(PatchPage, ACancelledQuestionStopsTheButton) {
  edited = true;
  answers.reply = false;
  build();
  section->getButton(SectionPatch::newBankButton).triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  EXPECT_EQ(controller.commandNumbers(), Numbers{cmd::isPatchEdited});
  EXPECT_EQ(answers.questions, std::vector<std::string>{"Patch has been edited. Are you sure?"});
}

// Both presses ask and both are refused: no selection is sent and both marks stay where the
// refresh put them.
TEST_F(PatchPage, ACancelledQuestionKeepsTheSelection) {
  edited = true;
  answers.reply = false;
  build();
  press(section->getPatchTable(), 10, 8);  // patch 0
  press(section->getBankTable(), 10, 40);  // bank 2
  EXPECT_TRUE(controller.commandsNumbered(cmd::selectBankAndPatch).empty());
  EXPECT_EQ(section->getSelectedPatch(), 10);
  EXPECT_EQ(section->getSelectedBank(), 1);
  EXPECT_EQ(answers.questions.size(), 2u);
}

// The section reads the current bank and program before and after the edited check, then loads
// bank 1, patch 2 and clears the edited mark, with no refresh read after.
TEST_F(PatchPage, SelectingAPatchLoadsIt) {
  build();
  press(section->getPatchTable(), 10, 40);  // row 2 of column 0
  EXPECT_EQ(controller.commandNumbers(), (Numbers{cmd::getCurrentBank, cmd::getCurrentProgram, cmd::isPatchEdited,
                                                  cmd::getCurrentBank, cmd::getCurrentProgram,
                                                  cmd::selectBankAndPatch, cmd::clearPatchEdited}));
  EXPECT_EQ(controller.commandsNumbered(cmd::selectBankAndPatch)[0].a, 1);
  EXPECT_EQ(controller.commandsNumbered(cmd::selectBankAndPatch)[0].b, 2);
}

TEST_F(PatchPage, SelectingABankLoadsItsFirstPatchAndItsNames) {
  build();
  // Changed after the build, so "S0" below shows the names were read again for the new bank.
  patchPrefix = "S";
  press(section->getBankTable(), 10, 40);  // bank 2
  const auto select = controller.commandsNumbered(cmd::selectBankAndPatch);
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0].a, 2);
  EXPECT_EQ(select[0].b, 0);
  EXPECT_EQ(controller.commandsNumbered(cmd::isValidBank).at(0).a, 2);
  EXPECT_EQ(section->getPatchTable().getCellText(0, 0), "S0");
  EXPECT_EQ(section->getSelectedPatch(), 0);
}

// A refused bank shows the access alert, keeps bank 1 marked and sends no selection.
TEST_F(PatchPage, ABankThatIsNotValidIsRefusedWithAnAlert) {
  controller.answer(cmd::isValidBank, cmd::kFailure);
  build();
  press(section->getBankTable(), 10, 40);
  EXPECT_EQ(answers.alerts, std::vector<std::string>{"File Access Denied."});
  EXPECT_EQ(section->getSelectedBank(), 1);
  EXPECT_TRUE(controller.commandsNumbered(cmd::selectBankAndPatch).empty());
}

// A failed load restores both marks and sends no clearPatchEdited; the patch names stay the ones
// first read.
TEST_F(PatchPage, ASelectionThatDoesNotLoadPutsBothMarksBack) {
  controller.answer(cmd::selectBankAndPatch, cmd::kFailure);
  build();
  press(section->getBankTable(), 10, 40);
  EXPECT_EQ(section->getSelectedBank(), 1);
  EXPECT_EQ(section->getSelectedPatch(), 10);
  EXPECT_TRUE(controller.commandsNumbered(cmd::clearPatchEdited).empty());
  EXPECT_EQ(section->getPatchTable().getCellText(0, 0), "P0");
}

TEST_F(PatchPage, ASelectionWhileTheInstanceMovedIsRefused) {
  build();
  int calls = 0;
  // Answers 10 to the first read after the build and 11 later, so the two reads around the edited
  // check differ and the press is refused.
  controller.answer(cmd::getCurrentProgram, [&calls](int, int, void*) { return calls++ == 0 ? 10 : 11; });
  press(section->getPatchTable(), 10, 40);
  EXPECT_TRUE(controller.commandsNumbered(cmd::selectBankAndPatch).empty());
  EXPECT_EQ(section->getSelectedPatch(), 10);
}

TEST_F(PatchPage, RenamesGoToTheCurrentBankOrTheSelectedPatch) {
  build();
  // An empty bank name is refused before any command is sent.
  EXPECT_FALSE(section->textChangeRequest(section->getBankTable(), "", 0, 1));
  EXPECT_TRUE(controller.commands.empty());
  EXPECT_TRUE(section->textChangeRequest(section->getBankTable(), "Gig", 0, 1));
  EXPECT_TRUE(section->textChangeRequest(section->getPatchTable(), "Lead", 1, 2));
  controller.answer(cmd::renamePatch, cmd::kFailure);
  // A failing renamePatch makes the request return false, though the command is still recorded,
  // hence two renames below.
  EXPECT_FALSE(section->textChangeRequest(section->getPatchTable(), "Solo", 1, 2));
  ASSERT_EQ(controller.commandsNumbered(cmd::renameCurrentBank).size(), 1u);
  const auto patchRenames = controller.commandsNumbered(cmd::renamePatch);
  ASSERT_EQ(patchRenames.size(), 2u);
  // The rename goes with a = 10, the selected patch.
  EXPECT_EQ(patchRenames[0].a, 10);
}

TEST_F(PatchPage, APatchDraggedOntoAnotherMovesAndShiftsTheTexts) {
  build();
  // Selects patch 3 (row 3 of column 0) before the drag.
  section->getPatchTable().selectCell(3, 0);
  section->cellMoved(section->getPatchTable(), 1, 2, 0, 3);
  const auto moves = controller.commandsNumbered(cmd::movePatch);
  ASSERT_EQ(moves.size(), 1u);
  // movePatch gets the source 3 and the target 10.
  EXPECT_EQ(moves[0].a, 3);
  EXPECT_EQ(moves[0].b, 10);
  const EditableTable& grid = section->getPatchTable();
  // Patches 4 to 10 up by one, 3 at 10.
  for (int i = 3; i < 10; ++i) EXPECT_EQ(grid.getCellText(i % 8, i / 8), "P" + juce::String(i + 1)) << i;
  EXPECT_EQ(grid.getCellText(2, 1), "P3");
  EXPECT_EQ(grid.getCellText(3, 1), "P11");
  EXPECT_EQ(section->getSelectedPatch(), 10);
}

// With moveBank refused, the bank texts and the bank mark stay as they were; b records the dragged
// bank's row 2.
TEST_F(PatchPage, AMoveTheInstanceRefusesChangesNothing) {
  controller.answer(cmd::moveBank, cmd::kFailure);
  build();
  section->cellMoved(section->getBankTable(), 0, 2, 0, 0);
  EXPECT_EQ(controller.commandsNumbered(cmd::moveBank).at(0).b, 2);
  EXPECT_EQ(section->getBankTable().getCellText(0, 0), "Factory");
  EXPECT_EQ(section->getSelectedBank(), 1);
}

}  // namespace
