// A foot switch's global function (used in global mode) and the global
// settings record the instance settings keep. Plain values.
#pragma once

#include <juce_core/juce_core.h>

struct GlobalSettingInfo {
  enum Function : int {
    nextPatch = 1,
    prevPatch = 2,
    nextBank = 3,
    prevBank = 4,
    patchSelect = 5,
    bypass = 6,
    mute = 7,
    noAssign = 8,
  };
  int switchNumber = 0;  // 1..5, 0 for the H620's switch
  int patchNumber = -1;  // only for patchSelect
  int function = noAssign;
  juce::String name;

  static bool isFunction(int value) { return value >= nextPatch && value <= noAssign; }
  // The display name of a function ("PATCH" for patch select).
  static const char* functionName(int function);
};

// What InstanceData stores: the functions and patches of SWITCH 1..5 and of
// the H620's switch, and whether global mode is on.
struct GlobalSettingsRecord {
  int function[5] = {8, 8, 8, 8, 8};
  int functionH620 = 8;
  int patch[5] = {-1, -1, -1, -1, -1};
  int patchH620 = -1;
  bool enable = false;
};
