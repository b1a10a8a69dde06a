// The argument record of command 70: what the assigner wants changed, a
// bank, a program or one parameter of a chain item. Built by the assigner on
// the thread of the control event and read by the controller during the
// command; it holds no reference of its own on the target.
#pragma once

class TypeLib;

struct ExternalCtrl {
  enum Kind : int { bankSelect = 0, patchSelect = 1, parameter = 2 };
  int kind = bankSelect;
  TypeLib* target = nullptr;  // kind 2
  int param = 0;              // parameter index of the target
  int value = 0;              // bank index, program number or parameter step
  bool tap = false;           // the target is the tap input of its module
  bool noStore = false;
};
