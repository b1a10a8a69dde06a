// The P3.4e's unit (H621): PEDAL, SWITCH P and SWITCH 1..5, five switch
// rows, and a picture that shows the assigner's LED states.
#pragma once

#include "plugin/editor/QovJuce_MachineBase.h"

class QovJuce_MachineH621 : public QovJuce_MachineBase {
public:
  QovJuce_MachineH621(Assigner_MachineUIListner& section, QovJuce_MachineListMaker& lists);

  void showRealtime(const Assigner& assigner, const RTMInf& info) override;
  void setSwitchLed(int index, bool state) override;
  void setLeds(const LedStates& ledStates) override;
};
