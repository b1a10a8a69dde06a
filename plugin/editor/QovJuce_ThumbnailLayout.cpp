/*
 * Lays out thumbnails in three passes: each picture scaled into its cell, each name box under its
 * row's tallest picture, then each thumbnail's place on the page.
 */
#include "plugin/editor/QovJuce_ThumbnailLayout.h"

#include <algorithm>

std::vector<QovJuce_ThumbnailCell> layoutThumbnails(const QovJuce_PageInfoThumbnail& settings,
                                                    const std::vector<juce::Point<int>>& imageSizes,
                                                    int pageWidth) {
  const int count = static_cast<int>(imageSizes.size());
  const int columns = std::max(1, settings.columns);
  // The width between the side margins is split evenly among the columns, kept fractional for
  // scaling and truncated for positions: 315 less margins 10 and 5 over 3 columns gives 100.
  const double cellWidth = double(pageWidth - settings.marginRight - settings.marginLeft) / columns;
  const int cell = static_cast<int>(cellWidth);
  std::vector<QovJuce_ThumbnailCell> cells(imageSizes.size());

  // 1. Image boxes: the picture scaled to the cell, less the item margin.
  for (int i = 0; i < count; ++i) {
    const juce::Point<int> size = imageSizes[static_cast<size_t>(i)];
    int width = 0, height = 0;
    if (size.x > 0 && size.y > 0) {
      const double d = cellWidth - settings.marginItem;
      const double h0 = cellWidth * size.y / size.x;
      // The picture takes the cell width less the item margin unless that makes it too tall: cell
      // 100, item margin 10, 200 x 100 gives 90 x 50, and 100 x 200 gives 45 x 90.
      if (d < h0) {
        width = static_cast<int>(d * size.x / size.y);
        height = static_cast<int>(d);
      } else {
        width = static_cast<int>(d);
        height = static_cast<int>(h0);
      }
    }
    // Centred in the truncated cell width: 90 wide in 100 starts at 5.
    cells[static_cast<size_t>(i)].imageBox = {(cell - width) / 2, 0, width, height};
  }

  // 2. Name boxes, row by row, under the row's tallest picture.
  for (int rowStart = 0; rowStart < count; rowStart += columns) {
    const int rowEnd = std::min(count, rowStart + columns);
    int tallest = 0;
    for (int i = rowStart; i < rowEnd; ++i) tallest = std::max(tallest, cells[static_cast<size_t>(i)].imageBox.getHeight());
    for (int i = rowStart; i < rowEnd; ++i) {
      auto& c = cells[static_cast<size_t>(i)];
      c.nameBox = {0, tallest, std::max(c.imageBox.getWidth(), cell), settings.nameHeight};
    }
  }

  // 3. Places, row-major, with a running y.
  int y = settings.marginTop;
  int tallestSoFar = 0;
  for (int i = 0; i < count; ++i) {
    auto& c = cells[static_cast<size_t>(i)];
    tallestSoFar = std::max(tallestSoFar, c.imageBox.getHeight());
    c.target = {(i % columns) * cell + settings.marginItem / 2 + settings.marginLeft, y,
                std::max(c.imageBox.getWidth(), c.nameBox.getWidth()), c.nameBox.getY() + c.nameBox.getHeight()};
    // y moves down only after a row's last column, so a short last row leaves it where it is.
    if (i % columns == columns - 1) y += settings.marginItem / 2 + tallestSoFar + settings.nameHeight;
  }
  return cells;
}
