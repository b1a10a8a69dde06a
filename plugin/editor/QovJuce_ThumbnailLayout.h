// The grid of an index page's thumbnails: from each target type's thumbnail
// size, the image box and the name box inside each thumbnail and the
// thumbnail's place on the page. A pure function of the settings.
#pragma once

#include <vector>

#include "plugin/core/foundation/QovJuce_CatalogRecords.h"

struct QovJuce_ThumbnailCell {
  juce::Rectangle<int> imageBox;  // inside the thumbnail
  juce::Rectangle<int> nameBox;   // inside the thumbnail
  juce::Rectangle<int> target;    // on the page
};

// The page width the grid spans: the page less its 18-pixel tab strip.
inline constexpr int thumbnailPageWidth = 333 - 18;

// imageSizes: each thumbnail's picture (width, height); a size without area
// gives an empty image box. Fewer than one column counts as one.
std::vector<QovJuce_ThumbnailCell> layoutThumbnails(const QovJuce_PageInfoThumbnail& settings,
                                                    const std::vector<juce::Point<int>>& imageSizes,
                                                    int pageWidth = thumbnailPageWidth);
