// The three sides of the catalog section that its states, items and page
// flip call back into. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QovJuce_TypeIcon;

// What the catalog's states ask of the section.
class SectionCatalogStateListner {
 public:
  virtual ~SectionCatalogStateListner() = default;
  virtual void drawCurrentPage(juce::Graphics& g) = 0;
  virtual void drawHover(juce::Graphics& g) = 0;
  virtual void drawAnimation(juce::Graphics& g) = 0;
  virtual void repaintSection() = 0;
  virtual bool hitPageButton(const juce::MouseEvent& event) = 0;
  virtual bool hitCategoryTab(const juce::MouseEvent& event) = 0;
  virtual bool startPageDrag() = 0;
  // Direction 0 previous, 1 next.
  virtual void turnPage(int direction, int count) = 0;
  virtual bool isStoredPatchMode() = 0;
  virtual void goToThumbnailPage(QovJuce_TypeIcon* item) = 0;
  virtual void setNormalState() = 0;
  virtual bool isOffItems(juce::Point<int> point) = 0;
  virtual void showPageButtons(bool show) = 0;
  virtual bool isButtonPressed() = 0;
};

// What the catalog's items tell the section.
class SectionCatalogClkListner {
 public:
  virtual ~SectionCatalogClkListner() = default;
  virtual void iconDoubleClicked(QovJuce_TypeIcon* item) = 0;
  virtual void itemDragStarted() = 0;
  // Where the drag ended, in the section's coordinates.
  virtual void itemDragEnded(juce::Point<int> point) = 0;
  virtual bool canStartItemDrag() = 0;
  // The component the drag end is given in the coordinates of.
  virtual juce::Component* clickListenerComponent() = 0;
};

class SectionCatalogAnimeListner {
 public:
  virtual ~SectionCatalogAnimeListner() = default;
  virtual void animationTick() = 0;
};
