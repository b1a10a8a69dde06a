// Runs the pedal calibration dialog of a P3.4e on the device link, modally
// with the title "Pedal Calibration"; returns when it closed.
// Message thread only.
#pragma once

#include <memory>

#include "plugin/core/device/VendorIOLink.h"

void runPedalCalibrationDialog(std::shared_ptr<VendorIO::VendorIOLink> link);
