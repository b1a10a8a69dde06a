// The plug-in's editor window: the audio processor's editor, the container
// of the drags between sections, and the instance's open editor as the
// controller reaches it (InstanceEditor). It holds the process's shared look,
// builds the ten sections and the three layouts, switches layouts and tab
// pages and hands the controller's messages to the sections. Every handler
// tests the section it needs: a build that failed part-way leaves the
// editor open with what was built ("Failed constructing GUI." in the log).
//
// It registers itself with its instance when built and, when it goes, first
// clears the controller's editor flags and unregisters. Message thread only.
#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstanceEditor.h"
#include "plugin/editor/QOVLookAndFeel.h"

class Layout;
class QOVComponent;
class SectionAmp;
class SectionAssigner;
class SectionCabi;
class SectionFloor;
class SectionSignal;
class SectionTab;
class SectionTuner;
class SectionVU;

class GuiMain : public juce::AudioProcessorEditor, public juce::DragAndDropContainer, public InstanceEditor {
public:
  // What the editor is given of its instance.
  struct Instance {
    juce::AudioProcessor& processor;
    EditorControllerLink& controller;
    // Called with the editor when built and with null when it goes.
    std::function<void(InstanceEditor*)> registerEditor;
    // The host is the own host application (no splash).
    bool hostIsOwnApplication = false;
  };
  enum LayoutKind : int { layoutAll = 0, layoutNarrow = 1, layoutMin = 2 };
  static constexpr const char* kConstructionFailure = "Failed constructing GUI.";

  explicit GuiMain(Instance instance);
  ~GuiMain() override;

  // The grey of level 0.9 under everything.
  void paint(juce::Graphics& g) override;

  // 0 full, 1 narrow, 2 minimal; another value, or the current layout,
  // does nothing.
  void setLayout(int layout);
  // Selects the tab bar's tab first when selectButton is 1.
  void onTabChanged(int tab, int selectButton);
  // The tab bar's page goes into the page area of the current layout, when
  // it has one.
  void showTabPage();
  void updateAllUIExcPatchMan();
  void updatePatchMan();
  void refreshSections();
  void ampParamsChanged();
  void cabParamsChanged();
  void floorParamsChanged();
  void refreshValueTooltips();
  void onDragStart();
  void onDragEnd();

  // InstanceEditor.
  bool isTunerPageShown() override;
  void switchLayout(int layout) override { setLayout(layout); }
  void showTab(int tab, bool selectButton) override { onTabChanged(tab, selectButton ? 1 : 0); }
  void showTunerPitch(float hz) override;
  void refreshAllExceptPatchList() override { updateAllUIExcPatchMan(); }
  void refreshPatchList() override { updatePatchMan(); }
  void refreshVu() override;
  void refreshAssigner() override;
  void repaintSection(Section section) override;
  void redrawChangedControls(Section section) override { paramsChanged(section); }
  void updateValueToolTip() override { refreshValueTooltips(); }
  void showLiveControlValue(const RTMInf& info) override;
  void refreshAssignmentRow(int controller, int slot) override;
  void redrawControls(Section section) override { paramsChanged(section); }
  void showTrashCan(bool shown) override { shown ? onDragStart() : onDragEnd(); }
  void refreshAssignerButtons() override;
  // The catalog's display name; none without a catalog section.
  bool findCatalogName(const juce::String& type, juce::String& name) override;

  // The sections (null when not built).
  QOVComponent* getAmp() const;
  QOVComponent* getAssigner() const { return assigner.get(); }
  QOVComponent* getCabi() const;
  QOVComponent* getCatalog() const { return catalog.get(); }
  QOVComponent* getFloor() const { return floor.get(); }
  QOVComponent* getPatch() const { return patch.get(); }
  QOVComponent* getSignal() const;
  SectionTab* getTab() const { return tab.get(); }
  QOVComponent* getTuner() const;
  SectionVU* getVU() const { return vu.get(); }
  Layout* getCurrentLayout() const { return currentLayout; }
  QOVComponent* getShownPage() const { return shownPage; }
  // The layout of that kind (null when not built or another value).
  Layout* getLayout(int layout) const;

private:
  // Steps 4 to 6 of the construction; may throw.
  void build();
  void paramsChanged(Section section);
  SectionFloor* floorSection() const;
  SectionAssigner* assignerSection() const;
  QOVComponent* pageForTab(int tabIndex) const;
  void tellTunerPage();

  std::unique_ptr<QOVLookAndFeel::Hold> look;
  EditorControllerLink& controller;
  const std::function<void(InstanceEditor*)> registration;
  std::unique_ptr<SectionAmp> amp;
  std::unique_ptr<SectionCabi> cabi;
  std::unique_ptr<QOVComponent> assigner, catalog, floor, patch;
  std::unique_ptr<SectionSignal> signal;
  std::unique_ptr<SectionTab> tab;
  std::unique_ptr<SectionTuner> tuner;
  std::unique_ptr<SectionVU> vu;
  QOVComponent* shownPage = nullptr;
  Layout* currentLayout = nullptr;
  std::unique_ptr<Layout> all, narrow, min;

  JUCE_DECLARE_NON_COPYABLE(GuiMain)
};
