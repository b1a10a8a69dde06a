/*
 * Builds the H620 unit with its controller count, a single switch row and an H620 picture, whose
 * live events get no LED states.
 */
#include "plugin/editor/QovJuce_MachineH620.h"

#include "plugin/core/device/VendorUnits.h"

QovJuce_MachineH620::QovJuce_MachineH620(Assigner_MachineUIListner& section, QovJuce_MachineListMaker& lists)
    : QovJuce_MachineBase(VendorUnits::kMachineH620, Assigner::kH620Controllers, 1,
                          std::make_unique<QovJuce_MachineUI_H620>(section), lists) {}

// The H620 picture takes no LED states, so the assigner goes unread.
void QovJuce_MachineH620::showRealtime(const Assigner&, const RTMInf& info) { picture->showRealtime(info, std::nullopt); }
