/*
 * Runs the assigner section's modal loops with JUCE's own modal calls.
 */
#include "plugin/editor/AssignerModalLoops.h"

#include "plugin/core/foundation/YDialogs.h"
#include "plugin/editor/QovJuce_AssignPatch.h"
#include "plugin/editor/QovJuce_PedalCalibrationDlg.h"

// The menu is copied because show needs a non-const menu.
int JuceAssignerModalLoops::showMenu(const juce::PopupMenu& menu) { return juce::PopupMenu(menu).show(); }

void JuceAssignerModalLoops::runPatchPicker(QovJuce_AssignPatch& picker) {
  picker.setBounds(0, 0, 309, 241);
  runModalComponent(QovJuce_AssignPatch::title, picker);
}

void JuceAssignerModalLoops::runPedalCalibration(std::shared_ptr<VendorIO::VendorIOLink> link) {
  // With no link, nothing is shown.
  if (link) QovJuce_PedalCalibrationDlg::runModal(std::move(link));
}
