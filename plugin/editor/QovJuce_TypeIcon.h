// A catalog item: an effect type on a catalog page that the user drags onto
// the amplifier, cabinet or floor section. It is its own drag component
// (the drop targets accept it by its category: 0 and 1 the amplifier, 2 and
// 3 the cabinet, 4 to 10 the floor). This is the part every item shares:
// its three texts with their boxes and fonts (name, target type, the
// explanation), its category, the bounds it returns to after a drag, and a
// cursor kind that starts as "no drop here". The catalog's normal and
// thumbnail items build on it.
//
// The items also draw themselves into their page's image (the page
// components draw nothing on screen).
//
// Threads: the message thread only.
#pragma once

#include "plugin/core/foundation/QovJuce_CatalogRecords.h"
#include "plugin/editor/Qov_DragAndDropComponent.h"

class QovJuce_Page;

// The catalog section's side of its items (drag start and end, clicks).
class SectionCatalogClkListner;

class QovJuce_TypeIcon : public Qov_DragAndDropComponent {
 public:
  static constexpr int kNoCategory = 99;
  static constexpr int kNoDropCursor = 5;
  enum InfoKind { nameInfo = 0, targetInfo = 1, explanationInfo = 2 };

  QovJuce_TypeIcon(int index, SectionCatalogClkListner* listener);

  int getIndex() const { return index; }
  // 0..10, else 99 (which no target accepts).
  int getCategory() const { return category >= 0 && category <= 10 ? category : kNoCategory; }
  void setCategory(int newCategory) { category = newCategory; }
  int getExtra() const { return extra; }
  void setExtra(int value) { extra = value; }
  const juce::Rectangle<int>& getSavedBounds() const { return savedBounds; }
  void setSavedBounds(const juce::Rectangle<int>& bounds) { savedBounds = bounds; }
  bool isDragging() const { return dragging; }
  SectionCatalogClkListner* getClickListener() const { return listener; }

  virtual void drawName(juce::Graphics&) {}
  virtual void drawIcon(juce::Graphics&) {}
  virtual void drawExplanation(juce::Graphics&) {}
  virtual void drawHighlight(juce::Graphics&) {}
  virtual juce::Rectangle<int> getHighlightRect() const { return {}; }
  // Kinds 0..2; null for any other.
  virtual QovJuce_TypeIconInfo* getInfo(int kind);
  const QovJuce_TypeIconInfo& info(InfoKind kind) const { return infos[kind]; }
  virtual void loadIcon() {}
  virtual void releaseIcon() {}

  // Hover on the page, the drag to the other sections and its cursor.
  void mouseEnter(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;

  // The drag's picture: the icon with alpha, every alpha halved; none
  // without an icon.
  juce::Image makeDragImage() const;

 protected:
  void setDragging(bool isNowDragging) { dragging = isNowDragging; }
  QovJuce_Page* page() const;
  void resetCursor();

  juce::Image icon;  // none until loaded

 private:
  int index;
  QovJuce_TypeIconInfo infos[3];
  juce::Rectangle<int> savedBounds;
  bool dragging = false;
  SectionCatalogClkListner* listener;  // not owned
  int category = kNoCategory;
  int extra = 0;  // the effect's index, or a thumbnail's target page
  bool cursorSet = false;
};
