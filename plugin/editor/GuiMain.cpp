/*
 * Builds the editor, with the ten sections and three layouts each owned by a unique pointer and
 * the full layout shown first, then routes controller callbacks to whichever sections exist. A
 * throw during building is logged, leaving the editor with whatever was made. Tab pages are
 * attached to the current layout's page area. Each page change or layout switch tells the
 * controller whether the tuner page is visible.
 */
#include "plugin/editor/GuiMain.h"

#include <exception>

#include "plugin/editor/EditorSplash.h"
#include "plugin/editor/Layout.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionAmp.h"
#include "plugin/editor/SectionAssigner.h"
#include "plugin/editor/SectionCabi.h"
#include "plugin/editor/SectionCatalog.h"
#include "plugin/editor/SectionFloor.h"
#include "plugin/editor/SectionPatch.h"
#include "plugin/editor/SectionSignal.h"
#include "plugin/editor/SectionTab.h"
#include "plugin/editor/SectionTuner.h"
#include "plugin/editor/SectionVU.h"

GuiMain::GuiMain(Instance instance)
    : juce::AudioProcessorEditor(instance.processor),
      look(std::make_unique<QOVLookAndFeel::Hold>()),
      controller(instance.controller),
      registration(std::move(instance.registerEditor)) {
  {
    // Up from here until the editor is built.
    const EditorSplash splash(instance.hostIsOwnApplication);
    // Sections made before a throw stay owned by their pointers and remain in use.
    try {
      build();
    } catch (...) {
      // Not passed to the host: the editor stays open with what was built.
      juce::Logger::writeToLog(kConstructionFailure);
    }
  }
  // Registration and the editor-open flag happen after the splash is gone, even when building
  // failed.
  if (registration) registration(this);
  controller.setEditorOpen(true);
  controller.setTunerPageShown(isTunerPageShown());
}

void GuiMain::build() {
  amp = std::make_unique<SectionAmp>(controller);
  assigner = std::make_unique<SectionAssigner>(controller);
  cabi = std::make_unique<SectionCabi>(controller);
  catalog = std::make_unique<SectionCatalog>(controller);
  floor = std::make_unique<SectionFloor>(controller);
  patch = std::make_unique<SectionPatch>(controller);
  signal = std::make_unique<SectionSignal>(controller);
  tab = std::make_unique<SectionTab>(controller);
  tuner = std::make_unique<SectionTuner>(controller);
  vu = std::make_unique<SectionVU>(controller);

  all = std::make_unique<LayoutAll>(*this, controller);
  narrow = std::make_unique<LayoutNarrow>(*this, controller);
  min = std::make_unique<LayoutMin>(*this, controller);
  // The full layout is current from the start; placeSections runs before its size is read.
  currentLayout = all.get();
  all->placeSections();
  setSize(all->getWidth(), all->getHeight());

  // Inactive states and section contents are set before the first tab page is attached.
  updateAllUIExcPatchMan();
  signal->loadFromController();
  showTabPage();
  // The layout is added last, after its page is in place.
  addAndMakeVisible(currentLayout);
}

GuiMain::~GuiMain() {
  // The controller's flag and the registration are cleared before anything is torn down, so later
  // callbacks do not reach a half-destroyed editor.
  controller.setEditorOpen(false);
  if (registration) registration(nullptr);
  // Children are detached first; then layouts are destroyed before the sections they hold, and the
  // look last.
  removeAllChildren();
  min.reset();
  narrow.reset();
  all.reset();
  currentLayout = nullptr;
  // Raw pointers into the destroyed objects are cleared with them.
  shownPage = nullptr;
  vu.reset();
  tuner.reset();
  tab.reset();
  signal.reset();
  patch.reset();
  floor.reset();
  catalog.reset();
  cabi.reset();
  assigner.reset();
  amp.reset();
  look.reset();
}

QOVComponent* GuiMain::getAmp() const { return amp.get(); }
QOVComponent* GuiMain::getCabi() const { return cabi.get(); }
QOVComponent* GuiMain::getSignal() const { return signal.get(); }
QOVComponent* GuiMain::getTuner() const { return tuner.get(); }

void GuiMain::paint(juce::Graphics& g) { g.fillAll(juce::Colour::fromRGB(229, 229, 229)); }

Layout* GuiMain::getLayout(int layout) const {
  switch (layout) {
    case layoutAll: return all.get();
    case layoutNarrow: return narrow.get();
    case layoutMin: return min.get();
    default: return nullptr;
  }
}

void GuiMain::setLayout(int layout) {
  Layout* next = getLayout(layout);
  // An unknown kind or the current layout does nothing.
  if (!next || next == currentLayout) return;
  if (currentLayout) removeChildComponent(currentLayout);
  // Sections are placed before the layout's size is read.
  next->placeSections();
  setSize(next->getWidth(), next->getHeight());
  currentLayout = next;
  // The tab page moves into the new layout, and the tuner-shown state is sent again.
  showTabPage();
  addAndMakeVisible(next);
  tellTunerPage();
}

void GuiMain::onTabChanged(int tabIndex, int selectButton) {
  if (selectButton == 1 && tab) tab->selectTab(tabIndex);
  showTabPage();
}

QOVComponent* GuiMain::pageForTab(int tabIndex) const {
  switch (tabIndex) {
    case 0: return catalog.get();
    case 1: return tuner.get();
    case 2: return assigner.get();
    case 3: return patch.get();
    default: return nullptr;
  }
}

void GuiMain::showTabPage() {
  if (!tab) return;
  const int current = tab->getCurrentTab();
  // An out-of-range tab leaves the shown page as it is.
  if (current < 0 || current >= SectionTab::kTabCount) return;
  QOVComponent* page = pageForTab(current);
  // The old page is detached from the current layout before the new one is attached.
  if (shownPage && currentLayout) currentLayout->removeChildComponent(shownPage);
  if (page && currentLayout && currentLayout->hasPageArea()) currentLayout->addAndMakeVisible(page);
  // Recorded even when not attached, which is why isTunerPageShown also checks the page area.
  shownPage = page;
  tellTunerPage();
}

void GuiMain::tellTunerPage() { controller.setTunerPageShown(isTunerPageShown()); }

bool GuiMain::isTunerPageShown() {
  return currentLayout && currentLayout->hasPageArea() && tuner && shownPage == tuner.get();
}

void GuiMain::showTunerPitch(float hz) {
  if (tuner) tuner->setFreq(hz);
}

void GuiMain::updateAllUIExcPatchMan() {
  // The stored-patch test becomes 0 or 1, to compare with the amp's inactive flag.
  const int stored = controller.dispatchCommand(InstCommand::isStoredPatchCurrent, 0, 0, 0, nullptr) != 0 ? 1 : 0;
  // Inactive states are pushed only when they differ from the amp's, or when there is no amp.
  if (!amp || stored != amp->getInactive()) {
    // Every section but the assigner's.
    for (QOVComponent* section : {static_cast<QOVComponent*>(amp.get()), static_cast<QOVComponent*>(cabi.get()), catalog.get(), floor.get(), patch.get(),
                                  static_cast<QOVComponent*>(signal.get()), static_cast<QOVComponent*>(tab.get()),
                                  static_cast<QOVComponent*>(tuner.get()), static_cast<QOVComponent*>(vu.get())})
      if (section) section->setInactive(stored);
  }
  refreshSections();
  repaint();
}

void GuiMain::updatePatchMan() {
  if (auto* section = dynamic_cast<SectionPatch*>(patch.get())) section->refresh();
  // A new bank's patch names for the switch rows.
  if (SectionAssigner* section = assignerSection()) section->onPatchListChanged();
}

void GuiMain::refreshSections() {
  if (amp) amp->refreshFromController();
  if (cabi) cabi->refreshFromController();
  if (signal) signal->updatePatchDisplay();
  if (vu) vu->refreshFromController();
  if (SectionFloor* section = floorSection()) section->refreshFromController();
  if (SectionAssigner* section = assignerSection()) section->onUpdateAssigner();
}

SectionFloor* GuiMain::floorSection() const { return dynamic_cast<SectionFloor*>(floor.get()); }

void GuiMain::refreshVu() {
  if (vu) vu->refreshFromController();
}

SectionAssigner* GuiMain::assignerSection() const { return dynamic_cast<SectionAssigner*>(assigner.get()); }

void GuiMain::refreshAssigner() {
  if (SectionAssigner* section = assignerSection()) section->onUpdateAssigner();
}
void GuiMain::showLiveControlValue(const RTMInf& info) {
  if (SectionAssigner* section = assignerSection()) section->showRealtimeInfo(info);
}
void GuiMain::refreshAssignmentRow(int controllerIndex, int slot) {
  if (SectionAssigner* section = assignerSection()) section->showAssignChange(controllerIndex, slot);
}
void GuiMain::refreshAssignerButtons() {
  if (SectionAssigner* section = assignerSection()) section->onActiveInstanceChanged();
}

void GuiMain::repaintSection(Section section) {
  // Any section other than amp or cabinet repaints the floor.
  QOVComponent* target = section == Section::amp ? amp.get() : section == Section::cabinet ? cabi.get() : floor.get();
  if (target) target->repaint();
}

void GuiMain::paramsChanged(Section section) {
  switch (section) {
    case Section::amp: ampParamsChanged(); break;
    case Section::cabinet: cabParamsChanged(); break;
    case Section::floor: floorParamsChanged(); break;
  }
}

void GuiMain::ampParamsChanged() {
  if (amp) amp->paramsChanged();
}
void GuiMain::cabParamsChanged() {
  if (cabi) cabi->paramsChanged();
}
void GuiMain::floorParamsChanged() {
  if (SectionFloor* section = floorSection()) section->floorValuesChanged();
}
void GuiMain::refreshValueTooltips() {
  if (amp) amp->refreshTooltip();
  if (SectionFloor* section = floorSection()) section->refreshTooltip();
}
void GuiMain::onDragStart() {
  if (SectionFloor* section = floorSection()) section->showTrashCan();
}
void GuiMain::onDragEnd() {
  if (SectionFloor* section = floorSection()) section->hideTrashCan();
}

bool GuiMain::findCatalogName(const juce::String& type, juce::String& name) {
  if (!catalog) {
    // The out-parameter is cleared even when no catalog exists.
    name = {};
    return false;
  }
  // The built pages answer, rather than the file parsed again.
  auto* section = dynamic_cast<SectionCatalog*>(catalog.get());
  name = section ? section->findCatalogName(type) : juce::String();
  return name.isNotEmpty();
}
