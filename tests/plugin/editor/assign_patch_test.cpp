// The switch rows' patch picker over a bank folder on disk: it shows the
// instance's current bank found by name (the instance may list its banks in
// another order than the picker's fresh scan), eight patches a row, each
// cell labelled with the patch it shows, and answers a patch only after OK.
#include <gtest/gtest.h>

#include "plugin/editor/QovJuce_AssignPatch.h"
#include "tests/plugin/juce_environment.h"
#include "tests/plugin/editor/bank_folder_dialog_test.h"

namespace {

using PatchPicker = editortest::BankFolderDialogTest;

TEST_F(PatchPicker, ShowsTheInstancesBankByNameEightPatchesARowEachLabelledWithItsNumber) {
  const struct {
    int current;
    const char* bank;
  } cases[] = {{0, "Cbank"}, {1, "Abank"}, {2, "Bbank"}};
  for (const auto& c : cases) {
    currentBank = c.current;
    QovJuce_AssignPatch picker(controller);
    EditableTable& table = picker.getTable();
    const juce::String bank(c.bank);
    SCOPED_TRACE(c.bank);
    const struct {
      int row, column, patch;
    } cells[] = {{0, 0, 0}, {0, 1, 1}, {0, 7, 7}, {1, 0, 8}, {2, 5, 21}, {15, 7, 127}};
    for (const auto& cell : cells) {
      EXPECT_EQ(table.getCellText(cell.row, cell.column), bank + juce::String(cell.patch));
      EXPECT_EQ(table.cell(cell.row, cell.column)->getPrefix(), juce::String::formatted("%03d: ", cell.patch));
    }
  }
}

TEST_F(PatchPicker, ABankTheScanDoesNotListShowsNoNames) {
  instanceBanks.add("Gone");
  currentBank = 3;
  QovJuce_AssignPatch picker(controller);
  EXPECT_EQ(picker.getTable().getCellText(0, 0), "");
  EXPECT_EQ(picker.getTable().cell(0, 1)->getPrefix(), "001: ");
}

TEST_F(PatchPicker, AnswersTheSelectedPatchOnlyAfterOk) {
  QovJuce_AssignPatch picker(controller);
  EXPECT_EQ(picker.getTable().getSelectedRow(), 0);
  EXPECT_EQ(picker.getTable().getSelectedColumn(), 0);
  picker.getTable().selectCell(2, 5);
  EXPECT_EQ(picker.result(), -1);
  picker.getOkButton().triggerClick();
  juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  EXPECT_TRUE(picker.okPressed());
  EXPECT_EQ(picker.result(), 21);
}

}  // namespace
