#include "plugin/editor/QovJuce_AssignUIParam.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_UICtrl_Param.h"

QovJuce_AssignUIParam::QovJuce_AssignUIParam(Assigner_ParamListener& section, int controllers, int unit_)
    : QovJuce_AssignUI(kRowsPerPage, kRowHeight, 128), unit(unit_) {
  for (int c = 0; c < controllers; ++c) {
    addRow(std::make_unique<QovJuce_UICtrl_Header>());
    for (int slot = 1; slot < kRowsPerPage; ++slot) addRow(std::make_unique<QovJuce_UICtrl_Param>(section, *this));
  }
  setPageCount(controllers);
  layoutRows();
}

const juce::Image& QovJuce_AssignUIParam::loaded(juce::Image& image, const char* name) {
  if (!image.isValid()) image = EditorArtwork::image(name);
  return image;
}

void QovJuce_AssignUIParam::fill(const std::vector<AssignInfo>& infos) {
  const bool matches = static_cast<int>(infos.size()) == rowCount();
  for (int i = 0; i < rowCount(); ++i) getRow(i).setAssignInfo(matches ? infos[static_cast<std::size_t>(i)] : AssignInfo());
  layoutRows();
}

void QovJuce_AssignUIParam::fillRow(const std::vector<AssignInfo>& infos, int controller, int slot) {
  const int index = controller * kRowsPerPage + slot;
  if (index < 0 || index >= rowCount() || index >= static_cast<int>(infos.size())) return;
  getRow(index).setAssignInfo(infos[static_cast<std::size_t>(index)]);
  getRow(index).repaint();
}
