/*
 * Builds a unit's controller list as pages of one header and five target-slot rows per controller.
 * It loads the rows' shared pictures on first request and fills rows whole or one at a time from
 * the assigner's infos.
 */
#include "plugin/editor/QovJuce_AssignUIParam.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_UICtrl_Param.h"

QovJuce_AssignUIParam::QovJuce_AssignUIParam(Assigner_ParamListener& section, int controllers, int unit_)
    : QovJuce_AssignUI(kRowsPerPage, kRowHeight, 128), unit(unit_) {
  for (int c = 0; c < controllers; ++c) {
    addRow(std::make_unique<QovJuce_UICtrl_Header>());
    // Controller c's header is row 6c and its slots follow it, so page p shows rows 6p to 6p + 5.
    for (int slot = 1; slot < kRowsPerPage; ++slot) addRow(std::make_unique<QovJuce_UICtrl_Param>(section, *this));
  }
  // There is one page per controller; no controllers still gives one page.
  setPageCount(controllers);
  layoutRows();
}

const juce::Image& QovJuce_AssignUIParam::loaded(juce::Image& image, const char* name) {
  // Each picture is loaded on its first request and kept in its member after that.
  if (!image.isValid()) image = EditorArtwork::image(name);
  return image;
}

void QovJuce_AssignUIParam::fillAssignInfos(const std::vector<AssignInfo>& infos) {
  const bool matches = static_cast<int>(infos.size()) == rowCount();
  // A list of the wrong length empties every row rather than shifting the rows out of place.
  for (int i = 0; i < rowCount(); ++i) getRow(i).setAssignInfo(matches ? infos[static_cast<std::size_t>(i)] : AssignInfo());
  layoutRows();
  repaint();
}

void QovJuce_AssignUIParam::setRowInfo(int row, const AssignInfo& info) {
  // An out-of-range row is ignored. There is no relayout, because the row keeps its place.
  if (row < 0 || row >= rowCount()) return;
  getRow(row).setAssignInfo(info);
  repaint();
}
