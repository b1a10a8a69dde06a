// One panel control as an item's type description and bound module give it:
// what the item's createControl reads from "Ctrls/Ctrl,index=%d" and the
// steps it answers for the control's parameters. The panels library builds
// the control from it through the factory installed on TypeLib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ControlHitArea {
  bool circle = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t radius = 0;
};

struct ControlDescription {
  std::string type;       // "Type": which control
  std::string imageName;  // "Img"
  std::string imageFolder;  // the type whose archive holds the images
  std::int32_t controlIndex = 0;
  std::int32_t paramIndex = 0;    // "prm"
  std::int32_t param2Index = -1;  // "prm2"; -1 when none
  std::int32_t max = -1;          // "Max"; -1 when missing
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t centreX = 0, centreY = 0;
  bool subCtrl = false, toolTipDisabled = false, initWhenCtrlClick = false;
  // Steps from the item: 0 for a parameter it does not have.
  std::int32_t defaultStep = 0;
  std::int32_t currentStep = 0;
  std::int32_t steps = 0;
  std::int32_t steps2 = -1;  // -1 without a second parameter
  std::int32_t value2 = 0;
  // Extra values of some types; 0 when missing ("ParamOfIndex" -1).
  std::int32_t onIfNotMin = 0;
  std::int32_t slWidth = 0, slHeight = 0;
  std::int32_t paramOfIndex = -1;
  std::int32_t delta = 0;
  std::vector<ControlHitArea> hitAreas;
};
