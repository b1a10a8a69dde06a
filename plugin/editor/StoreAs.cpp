/*
 * Builds the store dialog. The constructor scans the bank folder, lists the banks, lays out the 8
 * x 16 patch grid and preselects the instance's bank. Choosing a bank refills the grid from that
 * bank's patch names, and STORE records the press and closes the modal window, after which the
 * caller reads the chosen bank and slot.
 */
#include "plugin/editor/StoreAs.h"

#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"

namespace cmd = InstCommand;

StoreAs::StoreAs(EditorControllerLink& controller_) : controller(controller_) {
  background = EditorArtwork::image("storeas_back.png");
  setSize(309, 400);

  juce::String folder;
  // The folder is applied only when the command succeeds.
  if (controller.dispatchCommand(cmd::getBankFolder, 0, 0, 0, &folder) == cmd::kSuccess) patches.setBankFolder(folder);
  bankNames = patches.getBankNames();

  bankTable.numRows = bankNames.size();
  bankTable.numColumns = 1;
  bankTable.showVerticalBar = true;
  bankTable.editable = bankTable.draggable = false;
  bankTable.setRowHeights();
  bankTable.setColumnWidths(226);
  bankTable.setBounds(35, 38, 242, 106);
  bankTable.build();
  for (int i = 0; i < bankNames.size(); ++i) bankTable.setCellText(i, 0, bankNames[i]);

  patchTable.numRows = 8;
  patchTable.numColumns = 16;
  patchTable.showHorizontalBar = true;
  patchTable.editable = patchTable.draggable = false;
  patchTable.setRowHeights();
  patchTable.setColumnWidths(121);
  patchTable.setBounds(35, 188, 242, 147);
  patchTable.build();

  bankTable.setListener(this);
  patchTable.setListener(this);
  addAndMakeVisible(bankTable);
  addAndMakeVisible(patchTable);

  const juce::Image store = EditorArtwork::image("storeas_store.png");
  ok = makePushButton("STORE", store, store);
  ok->setBounds(201, 343, 80, 30);
  ok->addListener(this);
  addAndMakeVisible(*ok);

  // The instance's current bank, found by name in this scan.
  juce::StringArray instanceBanks;
  controller.dispatchCommand(cmd::getBankNames, 0, 0, 0, &instanceBanks);
  const int current = controller.dispatchCommand(cmd::getCurrentBank, 0, 0, 0, nullptr);
  // indexOf gives -1 when the instance's bank is missing from this scan, and setBank ignores it,
  // leaving no bank selected.
  if (current >= 0 && current < instanceBanks.size()) setBank(bankNames.indexOf(instanceBanks[current]));
}

StoreAs::~StoreAs() = default;

void StoreAs::setBank(int row) {
  if (row < 0 || row >= bankNames.size()) return;
  bankTable.selectCell(row, 0);
  bankTable.scrollToSelected();
  fillPatches();
}

void StoreAs::setPatch(int number) {
  if (number < 0) return;
  // Slots run down the columns: slot 19 is row 3, column 2.
  patchTable.selectCell(number % 8, number / 8);
  patchTable.scrollToSelected();
}

juce::String StoreAs::getSelectedBankName() const {
  const int row = getSelectedBank();
  return row >= 0 && row < bankNames.size() ? bankNames[row] : juce::String();
}

void StoreAs::fillPatches() {
  juce::StringArray names;
  if (patches.selectBank(getSelectedBank())) names = patches.getPatchNames();
  // All 128 cells are rewritten, with blanks past the bank's last name, so a smaller or unreadable
  // bank keeps no names from the previous one.
  for (int i = 0; i < 128; ++i) patchTable.setCellText(i % 8, i / 8, i < names.size() ? names[i] : juce::String());
}

void StoreAs::selectionChanged(EditableTable& table, int, int) {
  if (&table == &bankTable) fillPatches();
  bankTable.scrollToSelected();
  patchTable.scrollToSelected();
}

void StoreAs::paint(juce::Graphics& g) { g.drawImageAt(background, 0, 0); }

void StoreAs::buttonClicked(juce::Button* button) {
  if (button != ok.get()) return;
  // The flag stays true after the window closes; a dialog closed any other way leaves it false.
  okPressed_ = true;
  if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->exitModalState(0);
}
