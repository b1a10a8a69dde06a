// The patch picker of a switch row's PATCH function: the 128 patches of the
// instance's current bank, eight a row, in a table of their names, and OK.
// It reads the bank with a PatchManager of its own and finds the current
// bank by its name, since its fresh scan may order the banks differently
// from the instance's list. Message thread only.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/editor/EditableTable.h"

class QovJuce_AssignPatch : public juce::Component, private juce::Button::Listener, public EditableTableListener {
public:
  static constexpr const char* title = "Patch Select";
  static constexpr int kColumns = 8;
  static constexpr int kRows = 16;

  explicit QovJuce_AssignPatch(EditorControllerLink& controller);
  ~QovJuce_AssignPatch() override;

  // The selected cell's patch once OK closed the picker, else -1.
  int result() const;
  bool okPressed() const { return ok; }
  EditableTable& getTable() { return table; }
  juce::Button& getOkButton() { return *okButton; }

  void paint(juce::Graphics& g) override;

  bool textChangeRequest(EditableTable&, const juce::String&, int, int) override { return false; }
  void selectionChanged(EditableTable&, int, int) override {}
  void cellMoved(EditableTable&, int, int, int, int) override {}

private:
  void buttonClicked(juce::Button* button) override;
  // False when this scan does not list the instance's current bank.
  bool selectCurrentBank(EditorControllerLink& controller);

  PatchManager patches;
  juce::Image background;
  EditableTable table;
  std::unique_ptr<juce::DrawableButton> okButton;
  bool ok = false;
};
