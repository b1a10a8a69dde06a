/*
 * Shows and edits one foot switch's row. setGlobalInfo fills the row from the switch list's
 * record. paint draws the switch name in a blue cell and the function text after it. A click
 * either opens the function menu or clears the row. Each change made here goes to the list by
 * switch number, together with a patch number that stays -1 unless the function is PATCH.
 */
#include "plugin/editor/QovJuce_UICtrl_GlobalSetting.h"

QovJuce_UICtrl_GlobalSetting::QovJuce_UICtrl_GlobalSetting(Assigner_GlobalSettingCtrlListener& list_,
                                                           const juce::Image& clearMark_)
    : list(list_), clearMark(clearMark_) {}

void QovJuce_UICtrl_GlobalSetting::setGlobalInfo(const GlobalSettingInfo& info) {
  switchNumber = info.switchNumber;
  patchNumber = info.patchNumber;
  function = info.function;
  switchName = info.name;
}

void QovJuce_UICtrl_GlobalSetting::clearRow(bool notify) {
  // The list is sent noAssign with patch -1 for this switch; with notify false only the row's own
  // state changes.
  if (notify) list.setGlobalFunction(switchNumber, GlobalSettingInfo::noAssign, -1);
  function = GlobalSettingInfo::noAssign;
  patchNumber = -1;
  repaint();
}

juce::String QovJuce_UICtrl_GlobalSetting::functionText() {
  if (function != GlobalSettingInfo::patchSelect) return GlobalSettingInfo::functionName(function);
  if (patchNumber == -1) return "NO ASSIGN";
  // A patch the list returns no name for is shortened as an empty string.
  return shortened(list.getPatchName(patchNumber).value_or(juce::String()), 11, 10);
}

void QovJuce_UICtrl_GlobalSetting::paint(juce::Graphics& g) {
  const int h = getHeight();
  paintFrame(g);
  g.setColour(blue());
  g.fillRect(0, 0, kSecondCell, h);
  g.setColour(juce::Colours::black);
  g.drawHorizontalLine(0, 0.0f, static_cast<float>(kSecondCell));
  g.drawHorizontalLine(h - 1, 0.0f, static_cast<float>(kSecondCell));
  g.setFont(rowFont());
  g.drawSingleLineText(switchName, 1, h - 11);
  g.setColour(blue());
  g.drawSingleLineText(functionText(), kSecondCell + 2, h - 11);
  g.drawImageAt(clearMark, 206, 3);
}

void QovJuce_UICtrl_GlobalSetting::mouseDown(const juce::MouseEvent& event) {
  // Both bounds are strict, so a click exactly on a cell border does nothing.
  if (event.x > kSecondCell && event.x < kThirdCell)
    chooseFunction();
  else if (event.x > kThirdCell && event.x < getWidth())
    clearRow(true);
}

void QovJuce_UICtrl_GlobalSetting::chooseFunction() {
  juce::PopupMenu menu;
  menu.addItem(GlobalSettingInfo::nextPatch, "NEXT PATCH");
  menu.addItem(GlobalSettingInfo::prevPatch, "PREV PATCH");
  menu.addSeparator();
  menu.addItem(GlobalSettingInfo::nextBank, "NEXT BANK");
  menu.addItem(GlobalSettingInfo::prevBank, "PREV BANK");
  menu.addSeparator();
  menu.addItem(GlobalSettingInfo::patchSelect, "PATCH");
  menu.addSeparator();
  menu.addItem(GlobalSettingInfo::bypass, "BYPASS");
  menu.addItem(GlobalSettingInfo::mute, "MUTE");

  // The menu and the picker run modal loops: the row may be gone after each.
  const juce::Component::SafePointer<QovJuce_UICtrl_GlobalSetting> self(this);
  const int choice = list.showFunctionMenu(menu);
  // A dismissed menu, a value that is not a function, or noAssign leaves the row unchanged.
  if (!self || !GlobalSettingInfo::isFunction(choice) || choice == GlobalSettingInfo::noAssign) return;
  int patch = -1;
  if (choice == GlobalSettingInfo::patchSelect) {
    patch = list.selectPatch();
    if (!self || patch == -1) return;
  }
  function = choice;
  patchNumber = patch;
  list.setGlobalFunction(switchNumber, function, patchNumber);
  if (self) repaint();
}
