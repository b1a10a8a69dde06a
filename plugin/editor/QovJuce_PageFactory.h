// The two page factories: they turn the catalog file's page elements into
// pages, titles and items, and hand the page pictures' layers. The normal
// factory reads a page's "num" items; the thumbnail factory makes an index
// page of thumbnails of the pages in its range. Both are made for one build
// of the pages. The catalog file is outside input: at most 256 items and
// 256 thumbnails are made per page (the rest is logged).
// Message thread only.
#pragma once

#include <memory>
#include <vector>

#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/editor/QovJuce_Page.h"

class SectionCatalogClkListner;

class QovJuce_PageFactory {
 public:
  static constexpr int maxItemsPerPage = 256;

  explicit QovJuce_PageFactory(QovJuce_CatalogXml& catalog) : catalog(catalog) {}
  virtual ~QovJuce_PageFactory() = default;

  virtual std::unique_ptr<QovJuce_Page> createPage(const juce::XmlElement& page, juce::Rectangle<int> area) = 0;
  virtual std::vector<std::unique_ptr<QovJuce_TypeIcon>> createIcons(const juce::XmlElement& page,
                                                                     SectionCatalogClkListner* listener) = 0;
  virtual std::unique_ptr<QovJuce_PageInfo> createPageInfo(const juce::XmlElement& page) = 0;
  virtual juce::Image getUnderlayImage(const juce::XmlElement& page) = 0;
  virtual juce::Image getOverlayImage(const juce::XmlElement& page) = 0;
  // The 48 x 424 strip along the page's edge.
  juce::Image getEdgeImage();

 protected:
  // The count the file asks for, within 0..maxItemsPerPage.
  static int boundedCount(int asked, int pageIndex, const char* what);

  QovJuce_CatalogXml& catalog;

 private:
  juce::Image edge;
};

class QovJuce_NomalPageFactory : public QovJuce_PageFactory {
 public:
  using QovJuce_PageFactory::QovJuce_PageFactory;
  std::unique_ptr<QovJuce_Page> createPage(const juce::XmlElement& page, juce::Rectangle<int> area) override;
  std::vector<std::unique_ptr<QovJuce_TypeIcon>> createIcons(const juce::XmlElement& page,
                                                             SectionCatalogClkListner* listener) override;
  std::unique_ptr<QovJuce_PageInfo> createPageInfo(const juce::XmlElement& page) override;
  juce::Image getUnderlayImage(const juce::XmlElement& page) override;
  juce::Image getOverlayImage(const juce::XmlElement& page) override;
};

class QovJuce_ThumbnailPageFactory : public QovJuce_PageFactory {
 public:
  using QovJuce_PageFactory::QovJuce_PageFactory;
  std::unique_ptr<QovJuce_Page> createPage(const juce::XmlElement& page, juce::Rectangle<int> area) override;
  std::vector<std::unique_ptr<QovJuce_TypeIcon>> createIcons(const juce::XmlElement& page,
                                                             SectionCatalogClkListner* listener) override;
  std::unique_ptr<QovJuce_PageInfo> createPageInfo(const juce::XmlElement& page) override;
  // The pair of the page's category, 0..8; none above.
  juce::Image getUnderlayImage(const juce::XmlElement& page) override;
  juce::Image getOverlayImage(const juce::XmlElement& page) override;

 private:
  juce::Rectangle<int> layoutArea{0, 0, QovJuce_Page::pageWidth, QovJuce_Page::pageHeight};
  QovJuce_PageInfoThumbnail settings;
};

// Fills an item's three texts from an "item" element (none: empty texts).
void readItemInfos(QovJuce_TypeIcon& icon, const juce::XmlElement* item, bool withExplanation);
