/*
 * Builds the patch picker's table of the current bank's names and reports the chosen patch. The
 * constructor points its own PatchManager at the instance's bank folder, selects the instance's
 * current bank by name, and then fills and labels all 128 cells. OK records the choice and ends
 * the enclosing dialog's modal state; result() reads the table's selection afterwards.
 */
#include "plugin/editor/QovJuce_AssignPatch.h"

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"

namespace cmd = InstCommand;

QovJuce_AssignPatch::QovJuce_AssignPatch(EditorControllerLink& controller) {
  background = EditorArtwork::image("assign_patch_back.png");
  setSize(309, 241);

  juce::String folder;
  // The folder is only set when the controller answers the command with kSuccess.
  if (controller.dispatchCommand(cmd::getBankFolder, 0, 0, 0, &folder) == cmd::kSuccess) patches.setBankFolder(folder);
  // When the bank is not found, the cells below stay unnamed but still get their number prefixes.
  const bool found = selectCurrentBank(controller);

  table.numRows = kRows;
  table.numColumns = kColumns;
  table.showVerticalBar = table.showHorizontalBar = true;
  table.editable = table.draggable = false;
  table.setRowHeights();
  table.setColumnWidths(121);
  table.setBounds(35, 28, 242, 147);
  table.build();
  juce::StringArray names;
  if (found) names = patches.getPatchNames();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // Patches count along the row: row 2, column 3 is patch 2 * 8 + 3 = 19, shown as "019: ".
      const int patch = r * kColumns + c;
      // Labelled with the patch it shows, not the table's column-wise count.
      if (ModalEditLabel* label = table.cell(r, c)) label->setPrefix(juce::String::formatted("%03d: ", patch));
      // A bank with fewer than 128 names leaves the remaining cells empty.
      table.setCellText(r, c, patch < names.size() ? names[patch] : juce::String());
    }
  }
  // The selection starts on patch 0, so OK without a click gives 0.
  table.selectCell(0, 0);
  table.setListener(this);
  addAndMakeVisible(table);

  okButton = makePushButton("OK", EditorArtwork::image("assign_patch_ok.png"),
                            EditorArtwork::image("assign_patch_ok_pressed.png"));
  okButton->setBounds(209, 180, 80, 30);
  okButton->addListener(this);
  addAndMakeVisible(*okButton);
}

QovJuce_AssignPatch::~QovJuce_AssignPatch() = default;

bool QovJuce_AssignPatch::selectCurrentBank(EditorControllerLink& controller) {
  juce::StringArray instanceBanks;
  controller.dispatchCommand(cmd::getBankNames, 0, 0, 0, &instanceBanks);
  const int current = controller.dispatchCommand(cmd::getCurrentBank, 0, 0, 0, nullptr);
  // A current bank index outside the instance's list, such as a negative one, means no bank to
  // select.
  if (current < 0 || current >= instanceBanks.size()) return false;
  // It matches by name because this scan's order of banks may differ from the instance's.
  const int index = patches.getBankNames().indexOf(instanceBanks[current]);
  return index >= 0 && patches.selectBank(index);
}

int QovJuce_AssignPatch::result() const {
  // This is the same row * 8 + column mapping as the labels, so the last cell (15, 7) gives 127.
  return ok ? table.getSelectedRow() * kColumns + table.getSelectedColumn() : -1;
}

void QovJuce_AssignPatch::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

void QovJuce_AssignPatch::buttonClicked(juce::Button* button) {
  // Only the OK button has a listener here.
  if (button != okButton.get()) return;
  ok = true;
  // ok is set before the modal state ends, so a caller reading result() after the dialog returns
  // sees the choice. Outside a DialogWindow nothing closes.
  if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->exitModalState(0);
}
