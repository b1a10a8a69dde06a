// A thumbnail of an index page: a referenced page's first item as a
// picture with its name under it; a double-click turns to that page. Its
// picture is cached under "Catalog/Page/Thumbnail" by its index, which a
// process-wide counter hands out and which restarts at 0 once any thumbnail
// is destroyed, so a rebuilt catalog finds the same pictures.
// Message thread only.
#pragma once

#include "plugin/editor/QovJuce_TypeIcon.h"

class QovJuce_TypeIcon_Thumbnail : public QovJuce_TypeIcon {
 public:
  static constexpr const char* cacheGroup = "Catalog/Page/Thumbnail";

  explicit QovJuce_TypeIcon_Thumbnail(SectionCatalogClkListner* listener);
  ~QovJuce_TypeIcon_Thumbnail() override;

  juce::Rectangle<int> imageBox;  // inside the thumbnail
  juce::Rectangle<int> nameBox;   // inside the thumbnail
  QovJuce_FontAttribute nameFont;

  // The cached picture, rendered and cached first when missing; a null
  // image when it cannot be made.
  juce::Image thumbnailImage();

  void drawIcon(juce::Graphics& g) override;
  void drawHighlight(juce::Graphics& g) override;
  juce::Rectangle<int> getHighlightRect() const override;
  void loadIcon() override { icon = thumbnailImage(); }
  void mouseDoubleClick(const juce::MouseEvent& event) override;

 private:
  void drawThumbnailName(juce::Graphics& g, juce::Point<int> offset, juce::Colour colour) const;
};
