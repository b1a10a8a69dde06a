/*
 * Lists a unit's foot switches, one row each, and connects their edits to the assigner section.
 * Rows are filled by index from the global settings. A function change goes to the section
 * together with this list's unit. When the section reports that another switch lost its function,
 * that switch's row is cleared.
 */
#include "plugin/editor/QovJuce_AssignUIGlobalSetting.h"

#include "plugin/editor/EditorArtwork.h"

QovJuce_AssignUIGlobalSetting::QovJuce_AssignUIGlobalSetting(Assigner_GlobalSettingUIListener& section_, int switches,
                                                             int unit_)
    : QovJuce_AssignUI(kRowsPerPage, kRowHeight, 80),
      section(section_),
      unit(unit_),
      clearMark(EditorArtwork::image("assign_clear.png")) {
  // All rows share one clear-mark image and report to this list.
  for (int i = 0; i < switches; ++i) addRow(std::make_unique<QovJuce_UICtrl_GlobalSetting>(*this, clearMark));
  // The count is switches / 3 + 1, so five switches give 2 pages.
  setPageCount(switches / kRowsPerPage + 1);
  layoutRows();
}

QovJuce_UICtrl_GlobalSetting& QovJuce_AssignUIGlobalSetting::getSwitchRow(int index) {
  // The cast holds because the constructor adds only QovJuce_UICtrl_GlobalSetting rows.
  return static_cast<QovJuce_UICtrl_GlobalSetting&>(getRow(index));
}

void QovJuce_AssignUIGlobalSetting::fillGlobalSettings(const std::vector<GlobalSettingInfo>& infos) {
  // Extra entries are ignored, and rows past the list's end keep what they last showed.
  for (int i = 0; i < rowCount() && i < static_cast<int>(infos.size()); ++i)
    getRow(i).setGlobalInfo(infos[static_cast<std::size_t>(i)]);
  layoutRows();
  repaint();
}

void QovJuce_AssignUIGlobalSetting::setGlobalFunction(int switchNumber, int function, int patch) {
  int cleared = 0;
  // cleared comes back as the number of the switch that lost its function, or 0 when none did.
  section.setGlobalFunction(switchNumber, function, patch, unit, &cleared);
  // BYPASS and MUTE belong to one switch: the one that lost it shows so.
  const int row = cleared - 1;
  // Switch numbers start at 1, so when switch 3 takes MUTE from switch 1, row 0 is cleared without
  // notifying.
  if (cleared != 0 && cleared != switchNumber && row >= 0 && row < rowCount()) getRow(row).clearRow(false);
}
