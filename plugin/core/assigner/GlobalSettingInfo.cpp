/*
 * Gives a global function's display name; values 1..8 index the table at function-1, any other
 * value gets "NO ASSIGN".
 */
#include "plugin/core/assigner/GlobalSettingInfo.h"

const char* GlobalSettingInfo::functionName(int function) {
  static constexpr const char* kNames[] = {"NEXT PATCH", "PREV PATCH", "NEXT BANK", "PREV BANK",
                                           "PATCH",      "BYPASS",     "MUTE",      "NO ASSIGN"};
  return isFunction(function) ? kNames[function - 1] : kNames[noAssign - 1];
}
