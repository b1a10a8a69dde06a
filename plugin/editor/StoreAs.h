// The "Storing Patches" dialog's content: the banks of the instance's bank
// folder and the patches of one of them, in which the user picks the slot
// to store the edited patch into. It browses banks with a PatchManager of
// its own, so the instance's current bank stays as it is. Banks cross to
// and from the patch section by name: the instance's list and the
// dialog's fresh scan need not be in the same order. Message thread only.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/editor/EditableTable.h"

class StoreAs : public juce::Component, private juce::Button::Listener, public EditableTableListener {
 public:
  static constexpr const char* title = "Storing Patches";

  // Opens the controller's bank folder and selects the instance's current
  // bank by its name.
  explicit StoreAs(EditorControllerLink& controller);
  ~StoreAs() override;

  void setBank(int row);
  // Row number mod 8, column number / 8.
  void setPatch(int number);
  int getSelectedBank() const { return bankTable.getSelectedRow(); }
  int getSelectedPatch() const { return patchTable.getSelectedRow() + 8 * patchTable.getSelectedColumn(); }
  // The chosen bank's name; empty when none is listed.
  juce::String getSelectedBankName() const;
  bool okPressed() const { return okPressed_; }

  EditableTable& getBankTable() { return bankTable; }
  EditableTable& getPatchTable() { return patchTable; }
  juce::Button& getOkButton() { return *ok; }

  void paint(juce::Graphics& g) override;

  bool textChangeRequest(EditableTable&, const juce::String&, int, int) override { return false; }
  void selectionChanged(EditableTable& table, int column, int row) override;
  void cellMoved(EditableTable&, int, int, int, int) override {}

 private:
  void buttonClicked(juce::Button* button) override;
  void fillPatches();

  EditorControllerLink& controller;
  PatchManager patches;
  juce::StringArray bankNames;
  juce::Image background;
  EditableTable bankTable;
  EditableTable patchTable;
  std::unique_ptr<juce::DrawableButton> ok;
  bool okPressed_ = false;
};
