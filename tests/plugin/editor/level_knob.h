// The signal bar's knobs as the controller hands them out (commands 22 and
// 23), for the bar's suites: 100 steps, ctrl+click resets to 50.
#pragma once

#include "plugin/core/panels/Knob.h"

namespace sectiontest {

inline Knob* levelKnob(int value) {
  ControlDescription described;
  described.type = "Knob";
  described.imageName = "None";
  described.imageFolder = "NoType";
  described.steps = 100;
  described.defaultStep = 50;
  described.currentStep = value;
  described.initWhenCtrlClick = true;
  return new Knob(described);
}

// Where the bar puts them.
inline const juce::Point<int> kPatchKnob{413, 22};
inline const juce::Point<int> kMasterKnob{450, 22};

}  // namespace sectiontest
