// The patch page: the banks of the bank folder, the 128 patches of the
// current bank, and eleven buttons for the folder, bank and patch files,
// storing and blank patches. Selecting a bank or patch loads it; names are
// edited in place and banks and patches reordered by dragging in the
// lists. Everything goes through the controller's commands; the lists are
// filled again from them (refresh) when the patch list changes.
// Message thread only.
#pragma once

#include <array>
#include <memory>

#include "plugin/editor/EditableTable.h"
#include "plugin/editor/QOVComponent.h"

class SectionPatch : public QOVComponent, private juce::Button::Listener, public EditableTableListener {
 public:
  enum ButtonId {
    folderButton, newBankButton, deleteBankButton, importBankButton, exportBankButton, importPatchButton,
    exportPatchButton, storeButton, newPatchButton, deletePatchButton, storeAsButton, buttonCount
  };
  static constexpr const char* editedQuestion = "Patch has been edited. Are you sure?";

  explicit SectionPatch(EditorControllerLink& controller);
  ~SectionPatch() override;

  // Fills both lists from the controller and marks its bank and program.
  void refresh();
  // False when the edited patch differs from the stored one and the user
  // cancels the question.
  bool confirmDiscardEdits();

  EditableTable& getBankTable() { return bankTable; }
  EditableTable& getPatchTable() { return patchTable; }
  juce::Button& getButton(ButtonId id) { return *buttons[static_cast<size_t>(id)]; }
  int getSelectedBank() const { return bankTable.getSelectedRow(); }
  int getSelectedPatch() const { return patchTable.getSelectedRow() + 8 * patchTable.getSelectedColumn(); }

  void paint(juce::Graphics& g) override;

  bool textChangeRequest(EditableTable& table, const juce::String& newText, int column, int row) override;
  bool selectionChangeRequest(EditableTable& table, int column, int row) override;
  void selectionChanged(EditableTable& table, int column, int row) override;
  void cellMoved(EditableTable& table, int newColumn, int newRow, int oldColumn, int oldRow) override;

 private:
  void buttonClicked(juce::Button* button) override;
  // Runs a button's action after the edited-patch question where it asks.
  void runButton(ButtonId id);
  int command(int number, int a = 0, int b = 0, void* data = nullptr);
  // The edited patch counts as unedited, then the lists are filled again.
  void refreshAfterChange();
  void fillBanks();
  void fillPatches();
  void storeAs();
  // A file of that name in the process's current directory; none when the
  // name is not safe as a file name.
  juce::File proposedFile(const juce::String& name, const juce::String& extension) const;

  juce::Image background;
  EditableTable bankTable;
  EditableTable patchTable;
  std::array<std::unique_ptr<juce::DrawableButton>, buttonCount> buttons;
};
