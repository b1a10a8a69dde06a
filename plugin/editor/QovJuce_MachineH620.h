// The M9v's unit (H620): EXT PEDAL and EXT SWITCH, one switch row, and a
// picture whose LED follows the mouse and the hardware events only.
#pragma once

#include "plugin/editor/QovJuce_MachineBase.h"

class QovJuce_MachineH620 : public QovJuce_MachineBase {
public:
  QovJuce_MachineH620(Assigner_MachineUIListner& section, QovJuce_MachineListMaker& lists);

  void showRealtime(const Assigner& assigner, const RTMInf& info) override;
  void setSwitchLed(int, bool) override {}
  void setLeds(const LedStates&) override {}
};
