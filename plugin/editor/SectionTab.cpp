/*
 * Shows four tab buttons in one radio group, with an indicator image painted above each. A click
 * on a tab that is not current calls selectTab, which records the tab, sends a tab-change message
 * to the controller, sets the button's toggle state, and repaints. currentTab is shared between
 * selectTab and paint, which draws the lit indicator only for the current tab.
 */
#include "plugin/editor/SectionTab.h"

#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorButtons.h"

namespace {

const struct {
  const char* name;
  const char* picture;  // "<picture>_off.png", "<picture>_on.png"
  juce::Rectangle<int> bounds;
  // Where paint draws the tab's indicator, just above the bar's top edge.
  juce::Point<int> indicator;
} kTabs[SectionTab::kTabCount] = {
    {"TAB_BTN_CATALOG", "tab_catalog", {17, 15, 45, 16}, {27, -1}},
    {"TAB_BTN_TUNER", "tab_tuner", {86, 15, 45, 16}, {98, -1}},
    {"TAB_BTN_ASSIGNER", "tab_assigner", {155, 15, 45, 16}, {164, -1}},
    {"TAB_BTN_PATCH", "tab_patch", {225, 15, 45, 16}, {236, -1}},
};

}  // namespace

SectionTab::SectionTab(EditorControllerLink& instanceController)
    : QOVComponent(instanceController),
      indicatorOff(EditorArtwork::image("tab_indicator_off.png")),
      indicatorOn(EditorArtwork::image("tab_indicator_on.png")) {
  for (int tab = 0; tab < kTabCount; ++tab) {
    const auto& row = kTabs[tab];
    const juce::String picture(row.picture);
    auto& button = buttons[static_cast<size_t>(tab)];
    button = makeOffOnButton(row.name, EditorArtwork::image(picture + "_off.png"), EditorArtwork::image(picture + "_on.png"));
    button->setClickingTogglesState(true);
    button->setRadioGroupId(kRadioGroup);
    button->setBounds(row.bounds);
    button->addListener(this);
    addAndMakeVisible(*button);
  }
  // The first tab starts lit, without a click notification.
  buttons[0]->setToggleState(true, juce::dontSendNotification);
}

SectionTab::~SectionTab() {
  // Listeners are removed before the buttons they point back to are destroyed.
  for (auto& button : buttons) button->removeListener(this);
}

void SectionTab::selectTab(int tab) {
  // An out-of-range tab changes nothing and sends no message.
  if (tab < 0 || tab >= kTabCount) return;
  currentTab = tab;
  controller.sendInstContMes(new InstContMesTabChg(tab, 0));
  // No notification, so setting the state here does not call buttonClicked again.
  buttons[static_cast<size_t>(tab)]->setToggleState(true, juce::dontSendNotification);
  repaint();
}

void SectionTab::buttonClicked(juce::Button* button) {
  // The radio group also reports the button it turned off.
  if (!button->getToggleState()) return;
  for (int tab = 0; tab < kTabCount; ++tab)
    if (button == buttons[static_cast<size_t>(tab)].get() && tab != currentTab) selectTab(tab);
}

void SectionTab::paint(juce::Graphics& g) {
  for (int tab = 0; tab < kTabCount; ++tab)
    g.drawImageAt(tab == currentTab ? indicatorOn : indicatorOff, kTabs[tab].indicator.x, kTabs[tab].indicator.y);
}
