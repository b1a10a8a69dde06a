#include "plugin/editor/PedalCalibrationRun.h"

#include "plugin/editor/QovJuce_PedalCalibrationDlg.h"

void runPedalCalibrationDialog(std::shared_ptr<VendorIO::VendorIOLink> link) {
  QovJuce_PedalCalibrationDlg::runModal(std::move(link));
}
