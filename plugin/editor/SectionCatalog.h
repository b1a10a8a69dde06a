// The catalog page: a book of effect-type pages the user leafs through
// (page-turn buttons, a sideways drag, the wheel, nine category tabs, a
// double-click on an index page's thumbnail) and drags items from onto the
// other sections. Its behaviour is a small state machine: the current state
// gets the mouse events and paints, and calls back through the state
// listener. Page turns are animated by QovJuce_CatalogAnimation.
//
// All pages are built once, at construction, from the catalog file; their
// pictures live in the shared image cache for the process.
// Message thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/QovJuce_CatalogAnimation.h"
#include "plugin/editor/QovJuce_CatalogState.h"
#include "plugin/editor/QovJuce_Page.h"
#include "plugin/editor/QovJuce_PageUD.h"
#include "plugin/editor/SectionCatalogListeners.h"

struct QovJuce_CategoryTab {
  int index = 0;
  int firstPage = 0;
  int lastPage = 0;
  juce::String text;
  juce::Rectangle<int> box;
};

class SectionCatalog : public QOVComponent,
                       private juce::Button::Listener,
                       public SectionCatalogStateListner,
                       public SectionCatalogClkListner,
                       public SectionCatalogAnimeListner,
                       private juce::Timer {
 public:
  enum StateId { normalState = 0, animePrevState, animeNextState, pageDragState, itemDragState, stateCount };
  static constexpr int tabCount = 9;

  // Reads the install folder's catalog, or the given one (tests).
  explicit SectionCatalog(EditorControllerLink& controller, std::unique_ptr<QovJuce_CatalogXml> catalog = nullptr);
  ~SectionCatalog() override;

  // Shows the page of that number at once; nothing for a number no page has.
  void showPage(int pageNumber, bool buttons);
  // An animated turn to that page; false outside the page list.
  bool goToPage(int pageNumber);
  // The catalog's display name of an effect type over the built normal
  // pages; empty when none.
  juce::String findCatalogName(const juce::String& typeName) const;

  QovJuce_Page* getCurrentPage() const { return current; }
  int getCurrentPageNumber() const { return current ? current->getPageIndex() : -1; }
  const std::vector<std::unique_ptr<QovJuce_Page>>& getPages() const { return pages; }
  StateId getStateId() const { return stateId; }
  QovJuce_CatalogAnimation* getAnimation() const { return animation.get(); }
  const QovJuce_CategoryTab& getTab(int i) const { return tabs[static_cast<size_t>(i)]; }
  int getCurrentTab() const { return currentTab; }
  juce::Button& getPreviousButton() { return previous; }
  juce::Button& getNextButton() { return next; }

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseEnter(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

  // SectionCatalogStateListner.
  void drawCurrentPage(juce::Graphics& g) override;
  void drawHover(juce::Graphics& g) override;
  void drawAnimation(juce::Graphics& g) override;
  void repaintSection() override { repaint(); }
  bool hitPageButton(const juce::MouseEvent& event) override;
  bool hitCategoryTab(const juce::MouseEvent& event) override;
  bool startPageDrag() override;
  void turnPage(int direction, int count) override;
  bool isStoredPatchMode() override { return inactive == 1; }
  void goToThumbnailPage(QovJuce_TypeIcon* item) override;
  void setNormalState() override { setState(normalState); }
  bool isOffItems(juce::Point<int> point) override;
  void showPageButtons(bool show) override;
  bool isButtonPressed() override { return buttonPressed; }

  // SectionCatalogClkListner.
  void iconDoubleClicked(QovJuce_TypeIcon* item) override;
  void itemDragStarted() override;
  void itemDragEnded(juce::Point<int> point) override;
  bool canStartItemDrag() override;
  juce::Component* clickListenerComponent() override { return this; }

  // SectionCatalogAnimeListner.
  void animationTick() override { repaint(); }

 private:
  void buildPages();
  void selectTab(int tab);
  void setState(StateId id);
  QovJuce_Page* pageNumbered(int pageNumber) const;
  void buttonClicked(juce::Button* button) override;
  void timerCallback() override;

  std::unique_ptr<QovJuce_CatalogXml> catalog;
  std::vector<std::unique_ptr<QovJuce_Page>> pages;
  QovJuce_Page* current = nullptr;
  QovJuce_PageDown previous;
  QovJuce_PageUp next;
  std::array<QovJuce_CategoryTab, tabCount> tabs;
  int currentTab = 0;
  bool buttonPressed = false;
  std::array<std::unique_ptr<QovJuce_CatalogState>, stateCount> states;
  StateId stateId = normalState;
  std::unique_ptr<QovJuce_CatalogAnimation> animation;
  juce::Image sectionImage;
};
