/*
 * Builds the H621 unit with five switch rows and an H621 picture, which receives the assigner's
 * LED states with each live event.
 */
#include "plugin/editor/QovJuce_MachineH621.h"

#include "plugin/core/device/VendorUnits.h"

namespace {

constexpr int kSwitchRows = 5;  // SWITCH 1..5

}  // namespace

QovJuce_MachineH621::QovJuce_MachineH621(Assigner_MachineUIListner& section, QovJuce_MachineListMaker& lists)
    : QovJuce_MachineBase(VendorUnits::kMachineH621, Assigner::kH621Controllers, kSwitchRows,
                          std::make_unique<QovJuce_MachineUI_H621>(section), lists) {}

void QovJuce_MachineH621::showRealtime(const Assigner& assigner, const RTMInf& info) {
  picture->showRealtime(info, assigner.getLedStates());
}

void QovJuce_MachineH621::setSwitchLed(int index, bool state) { picture->setSwitchLed(index, state); }

// Entry i goes to the picture's switch i by position, so 0 is SWITCH P. The picture drops indices
// past its switches.
void QovJuce_MachineH621::setLeds(const LedStates& ledStates) {
  for (int i = 0; i < static_cast<int>(ledStates.size()); ++i)
    picture->setSwitchLed(i, ledStates[static_cast<std::size_t>(i)]);
}
