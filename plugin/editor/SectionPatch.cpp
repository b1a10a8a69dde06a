/*
 * Shows the banks of the bank folder and the 128 patches of the current bank in two editable
 * tables, and lets the user run bank and patch file actions from eleven buttons. Everything is
 * read and changed through controller commands. The tables' selections are the shared state: the
 * selected bank is the bank table's row, and the patch number is row + 8 × column. Actions that
 * change the lists clear the edited flag and refill both tables from the controller. The tables
 * call back through the request and notification methods, which confirm, send the command, and
 * only then update the local texts.
 */
#include "plugin/editor/SectionPatch.h"

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/foundation/YDialogs.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YNames.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"
#include "plugin/editor/StoreAs.h"
#include "plugin/editor/YFileDialogs.h"

namespace cmd = InstCommand;

namespace {

// One button's artwork base name and bounds; the constructor loads "<picture>.png" and
// "<picture>_pressed.png" for it.
struct ButtonSpec {
  const char* picture;
  int x, y, width, height;
};

// In ButtonId order.
constexpr std::array<ButtonSpec, SectionPatch::buttonCount> buttonSpecs{{
    {"patch_folder", 255, 16, 57, 20},
    {"patch_bank_new", 60, 154, 57, 20},
    {"patch_bank_delete", 122, 154, 57, 20},
    {"patch_bank_import", 184, 154, 57, 20},
    {"patch_bank_export", 246, 154, 57, 20},
    {"patch_import", 80, 348, 72, 20},
    {"patch_export", 155, 348, 72, 20},
    {"patch_store", 230, 348, 72, 20},
    {"patch_new", 80, 371, 72, 20},
    {"patch_delete", 155, 371, 72, 20},
    {"patch_store_as", 230, 371, 72, 20},
}};

// 128 patches in 8 rows give the patch table 16 columns; patch p sits at row p % 8, column p / 8.
constexpr int patchRows = 8;
constexpr int patchCount = 128;
// More bank names than this turns on the bank table's vertical bar and narrows its column from 244
// to 228.
constexpr int banksWithoutBar = 6;

// Moves one text to another place of the table's list order (down each
// column, then the next column), the texts between shifting by one.
void moveText(EditableTable& table, int from, int to) {
  // Cell i in list order is row i % rows, column i / rows; with 8 rows, index 19 is row 3, column
  // 2.
  const int rows = table.numRows;
  juce::StringArray texts;
  for (int i = 0; i < rows * table.numColumns; ++i) texts.add(table.getCellText(i % rows, i / rows));
  // An out-of-range index leaves the table untouched, after the texts have only been read.
  if (from < 0 || from >= texts.size() || to < 0 || to >= texts.size()) return;
  texts.move(from, to);
  for (int i = 0; i < texts.size(); ++i) table.setCellText(i % rows, i / rows, texts[i]);
  // The selection follows the moved text to its new place.
  table.selectCell(to % rows, to / rows);
}

}  // namespace

SectionPatch::SectionPatch(EditorControllerLink& controller_) : QOVComponent(controller_) {
  background = EditorArtwork::image("patch_back.png");
  setSize(325, 402);

  // The bank table's row count and build wait for fillBanks, because they depend on how many banks
  // there are.
  bankTable.numColumns = 1;
  bankTable.setBounds(50, 41, 244, 107);
  bankTable.setListener(this);
  addAndMakeVisible(bankTable);

  // The patch table's shape never changes, so it is built once here: 8 rows by 16 columns, with a
  // horizontal bar.
  patchTable.numRows = patchRows;
  patchTable.numColumns = patchCount / patchRows;
  patchTable.showHorizontalBar = true;
  patchTable.setRowHeights();
  patchTable.setColumnWidths(122);
  patchTable.setBounds(50, 191, 244, 147);
  patchTable.build();
  patchTable.setListener(this);
  addAndMakeVisible(patchTable);

  // buttons and buttonSpecs share ButtonId order, so index i gives both the spec and the id
  // runButton receives.
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ButtonSpec& spec = buttonSpecs[i];
    const juce::String picture(spec.picture);
    buttons[i] = makePushButton(picture, EditorArtwork::image(picture + ".png"),
                                EditorArtwork::image(picture + "_pressed.png"));
    buttons[i]->setBounds(spec.x, spec.y, spec.width, spec.height);
    buttons[i]->addListener(this);
    addAndMakeVisible(*buttons[i]);
  }
  // Both tables are empty until this first fill from the controller.
  refresh();
}

SectionPatch::~SectionPatch() = default;

// Every command goes out with a zero fourth argument; data carries lists or paths in and out.
int SectionPatch::command(int number, int a, int b, void* data) {
  return controller.dispatchCommand(number, a, b, 0, data);
}

void SectionPatch::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

void SectionPatch::fillBanks() {
  juce::StringArray names;
  command(cmd::getBankNames, 0, 0, &names);
  const bool bar = names.size() > banksWithoutBar;
  // With no banks the table keeps 8 blank rows, so it is never built with zero rows.
  bankTable.numRows = names.isEmpty() ? patchRows : names.size();
  bankTable.showVerticalBar = bar;
  bankTable.setRowHeights();
  bankTable.setColumnWidths(bar ? 228 : 244);
  // Rebuilt on each fill, so the row count follows the number of banks.
  bankTable.build();
  for (int i = 0; i < names.size(); ++i) bankTable.setCellText(i, 0, names[i]);
  const int current = command(cmd::getCurrentBank);
  bankTable.selectCell(current, 0);
}

void SectionPatch::fillPatches() {
  juce::StringArray names;
  command(cmd::getPatchNames, 0, 0, &names);
  // Cells past the returned names are cleared, and names past 128 are ignored.
  for (int i = 0; i < patchCount; ++i)
    patchTable.setCellText(i % patchRows, i / patchRows, i < names.size() ? names[i] : juce::String());
}

void SectionPatch::refresh() {
  // Banks first, because fillBanks rebuilds the bank table before the patches are written.
  fillBanks();
  fillPatches();
  const int program = command(cmd::getCurrentProgram);
  // A negative program leaves the patch selection where it was.
  if (program >= 0) patchTable.selectCell(program % patchRows, program / patchRows);
  bankTable.scrollToSelected();
  patchTable.scrollToSelected();
  repaint();
}

void SectionPatch::refreshAfterChange() {
  // The lists are about to show the stored state, so the edited flag is cleared before refilling.
  command(cmd::clearPatchEdited);
  refresh();
}

bool SectionPatch::confirmDiscardEdits() {
  // Only a result of exactly 1 counts as edited; any other result proceeds without asking.
  if (command(cmd::isPatchEdited) != 1) return true;
  return showConfirm(editedQuestion);
}

juce::File SectionPatch::proposedFile(const juce::String& name, const juce::String& extension) const {
  // The proposed file lives in the process's working directory; an unsafe name gives an empty
  // juce::File.
  const juce::String folder = juce::File::getCurrentWorkingDirectory().getFullPathName();
  if (!isSafeName(name)) return {};
  return juce::File(joinPath(folder, name + "." + extension));
}

void SectionPatch::buttonClicked(juce::Button* button) {
  // A button that is not one of the eleven is ignored.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].get() == button) runButton(static_cast<ButtonId>(i));
}

void SectionPatch::runButton(ButtonId id) {
  // Deleting the only bank is no choice: nothing happens, nothing is asked.
  if (id == deleteBankButton && bankTable.numRows < 2) return;
  // Storing keeps the edits, so it alone skips the discard question.
  if (id != storeButton && !confirmDiscardEdits()) return;
  // The selection is read once here, so the dialogs below cannot change which bank or patch is
  // acted on.
  const int bank = getSelectedBank();
  const int patch = getSelectedPatch();
  juce::String path;
  switch (id) {
    case folderButton:
      // The lists are refilled only when the user picked a folder and the controller accepted it.
      if (browseForFolder(this, juce::File(getUserBankFolder()), path) &&
          command(cmd::setBankFolder, 0, 0, &path) == cmd::kSuccess)
        refreshAfterChange();
      break;
    case newBankButton:
      command(cmd::createBank);
      refreshAfterChange();
      break;
    case deleteBankButton:
      command(cmd::deleteBank, bank);
      refreshAfterChange();
      break;
    case importBankButton:
      if (openFileDialog(this, {}, "qvb", path) && command(cmd::importBankFile, 0, 0, &path) == cmd::kSuccess)
        refreshAfterChange();
      break;
    case exportBankButton:
      // Exports change nothing shown, so there is no refresh after them.
      if (saveFileDialog(path, proposedFile(bankTable.getCellText(bank, 0), "qvb"), "qvb", this))
        command(cmd::exportBankFile, 0, 0, &path);
      break;
    case importPatchButton:
      if (openFileDialog(this, {}, "qvp", path) && command(cmd::importPatchFile, bank, patch, &path) == cmd::kSuccess)
        refreshAfterChange();
      break;
    case exportPatchButton:
      if (saveFileDialog(path, proposedFile(patchTable.getCellText(patch % patchRows, patch / patchRows), "qvp"), "qvp",
                         this))
        command(cmd::exportPatchFile, patch, 0, &path);
      break;
    case storeButton:
      command(cmd::storePatch, bank, patch);
      refreshAfterChange();
      break;
    case newPatchButton:
      // A blank edited patch is marked edited, so that leaving it asks first; the stored lists
      // stay as they are.
      command(cmd::initEditedPatch);
      command(cmd::markPatchEdited);
      break;
    case deletePatchButton:
      command(cmd::initStoredPatch);
      refreshAfterChange();
      break;
    case storeAsButton:
      storeAs();
      break;
    // The count sentinel only completes the switch.
    case buttonCount:
      break;
  }
}

void SectionPatch::storeAs() {
  StoreAs dialog(controller);
  dialog.setPatch(getSelectedPatch());
  runModalComponent(StoreAs::title, dialog);
  if (dialog.okPressed()) {
    // The chosen bank by its name in the instance's own list: the dialog's
    // scan may order the banks differently.
    juce::StringArray names;
    command(cmd::getBankNames, 0, 0, &names);
    // An empty name or a name missing from the instance's list shows the access-denied message
    // instead of storing.
    const int bank = names.indexOf(dialog.getSelectedBankName());
    if (dialog.getSelectedBankName().isEmpty() || bank < 0) {
      YExceptionAccessDenied().show();
    } else {
      command(cmd::storePatch, bank, dialog.getSelectedPatch());
      refreshAfterChange();
    }
  }
  // Repainted whether or not the dialog was confirmed.
  repaint();
}

bool SectionPatch::selectionChangeRequest(EditableTable& table, int, int row) {
  // The current bank and program are read before the question, which can stay open while they
  // change elsewhere.
  const int bank = command(cmd::getCurrentBank);
  const int program = command(cmd::getCurrentProgram);
  if (!confirmDiscardEdits()) return false;
  // If the instance moved on during the question, the table's requested selection is stale and is
  // refused.
  if (command(cmd::getCurrentBank) != bank || command(cmd::getCurrentProgram) != program) return false;
  // A bank row the controller rejects is refused with the access-denied message.
  if (&table == &bankTable && command(cmd::isValidBank, row) != cmd::kSuccess) {
    YExceptionAccessDenied().show();
    return false;
  }
  return true;
}

void SectionPatch::selectionChanged(EditableTable& table, int, int) {
  // A new bank starts at patch 0, so the pair sent below is always bank plus first patch.
  if (&table == &bankTable) patchTable.selectCell(0, 0);
  bankTable.scrollToSelected();
  patchTable.scrollToSelected();
  // This moves the instance to the selection; if it fails, both tables are refilled from the
  // controller.
  if (command(cmd::selectBankAndPatch, getSelectedBank(), getSelectedPatch()) != cmd::kSuccess) {
    // Both marks back where the instance is.
    refresh();
    return;
  }
  command(cmd::clearPatchEdited);
  // Only a bank change needs the patch names again.
  if (&table == &bankTable) {
    fillPatches();
    repaint();
  }
}

bool SectionPatch::textChangeRequest(EditableTable& table, const juce::String& newText, int, int) {
  // Empty names are refused, and the table keeps the old text.
  if (newText.isEmpty()) return false;
  juce::String name = newText;
  // A bank rename applies to the current bank, not to the row passed in; the text is copied
  // because the command takes a writable pointer.
  if (&table == &bankTable) return command(cmd::renameCurrentBank, 0, 0, &name) == cmd::kSuccess;
  return command(cmd::renamePatch, getSelectedPatch(), 0, &name) == cmd::kSuccess;
}

void SectionPatch::cellMoved(EditableTable& table, int newColumn, int newRow, int oldColumn, int oldRow) {
  // Cells become list indices: in the patch table, row 3 of column 2 is 3 + 8 × 2 = 19.
  const int from = oldRow + table.numRows * oldColumn;
  const int to = newRow + table.numRows * newColumn;
  const int number = &table == &bankTable ? cmd::moveBank : cmd::movePatch;
  // The table texts move only after the controller has moved the bank or patch; a refusal leaves
  // them as they were.
  if (command(number, from, to) != cmd::kSuccess) return;
  moveText(table, from, to);
}
