// The modal loops the assigner section runs from its mouse handlers: the
// switch rows' menu of functions, the patch picker and the pedal
// calibration. The section checks after each that it still exists. The
// editor uses JUCE's loops; tests answer them in place of the user.
// Message thread only.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/device/VendorIOLink.h"

class QovJuce_AssignPatch;

class AssignerModalLoops {
public:
  virtual ~AssignerModalLoops() = default;
  // The chosen item's id, 0 when dismissed.
  virtual int showMenu(const juce::PopupMenu& menu) = 0;
  // Returns when the picker closed.
  virtual void runPatchPicker(QovJuce_AssignPatch& picker) = 0;
  // The pedal calibration of a P3.4e on that link; returns when it closed.
  virtual void runPedalCalibration(std::shared_ptr<VendorIO::VendorIOLink> link) = 0;
};

// The loops of the editor.
class JuceAssignerModalLoops : public AssignerModalLoops {
public:
  int showMenu(const juce::PopupMenu& menu) override;
  void runPatchPicker(QovJuce_AssignPatch& picker) override;
  void runPedalCalibration(std::shared_ptr<VendorIO::VendorIOLink> link) override;
};
