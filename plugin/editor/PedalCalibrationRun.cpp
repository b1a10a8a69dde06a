#include "plugin/editor/PedalCalibrationRun.h"

// The calibration dialog is wired in here once it exists; until then the
// button opens nothing.
void runPedalCalibrationDialog(std::shared_ptr<VendorIO::VendorIOLink>) {}
