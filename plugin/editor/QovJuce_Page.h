// One page of the catalog: its number and category, its items (child
// components that take the clicks and drags), its title, and its picture,
// rendered once per process into the shared image cache under
// "Catalog/Page<n>". The page component draws nothing itself: the catalog
// section draws the cached picture beneath it. A page holds a reference on
// the cache's "Catalog" group only from its render on, and releases only
// what it took. Message thread only.
#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/foundation/QovJuce_CatalogRecords.h"
#include "plugin/editor/QovJuce_TypeIcon.h"

class QovJuce_Page : public juce::Component {
 public:
  static constexpr int pageWidth = 333;
  static constexpr int pageHeight = 424;
  static constexpr const char* cacheGroup = "Catalog";

  QovJuce_Page(int pageIndex, int categoryIndex, bool isThumbnailPage);
  ~QovJuce_Page() override;

  int getPageIndex() const { return pageIndex; }
  int getCategoryIndex() const { return categoryIndex; }
  bool isThumbnail() const { return thumbnailPage; }

  // Takes the items: each a visible child whose mouse events the page hears.
  void setIcons(std::vector<std::unique_ptr<QovJuce_TypeIcon>> icons);
  const std::vector<std::unique_ptr<QovJuce_TypeIcon>>& getIcons() const { return items; }
  void setPageInfo(std::unique_ptr<QovJuce_PageInfo> info) { title = std::move(info); }
  const QovJuce_PageInfo* getPageInfo() const { return title.get(); }

  void setHoveredIcon(QovJuce_TypeIcon* icon);
  QovJuce_TypeIcon* getHoveredIcon() const { return hovered; }
  bool iconAt(juce::Point<int> point) const;
  // The name of the first item whose target is the type (letter case
  // aside); empty when none.
  juce::String findItemName(const juce::String& typeName) const;

  // The cache's path and name of this page's picture.
  juce::String cacheName() const { return "Catalog/Page" + juce::String(pageIndex); }
  // Renders the picture unless the cache holds it; a null image when the
  // cache cannot be had.
  juce::Image renderPageImage(const juce::Image& underlay, const juce::Image& overlay, const juce::Image& edge);
  juce::Image getPageImage() const;

  void mouseUp(const juce::MouseEvent& event) override;

 private:
  void drawPage(juce::Graphics& g, const juce::Image& underlay, const juce::Image& overlay,
                const juce::Image& edge);

  int pageIndex;
  int categoryIndex;
  bool thumbnailPage;
  std::vector<std::unique_ptr<QovJuce_TypeIcon>> items;
  std::unique_ptr<QovJuce_PageInfo> title;
  QovJuce_TypeIcon* hovered = nullptr;
  bool holdsCatalog = false;
};

// The catalog's text rule: the family (Arial when none), height (size, or
// 14 when 0) x 1.6666666, horizontal scale 0.925.
juce::Font catalogFont(const juce::String& family, int size);
// A box whose "width" and "height" are its right and bottom, moved by
// (dx, dy); empty when the file's numbers are out of any page's reach.
juce::Rectangle<int> cornerBox(const juce::Rectangle<int>& box, int dx, int dy);
// One line of text in a box; nothing in a box without area.
void drawTextIn(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification at);
