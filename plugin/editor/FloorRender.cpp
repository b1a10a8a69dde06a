/*
 * Draws one view of the floor into the target, using scale s = target width / view width for both
 * axes. The order is: black fill, the background tile over the visible cells of the floor
 * rectangle, the image's top pixel row stretched over the area above y0, then the floor image
 * scaled over all of it, and finally optional greying of the whole buffer.
 */
#include "plugin/editor/FloorRender.h"

#include <cmath>

#include "plugin/editor/ColourMatrix.h"

void renderFloorView(juce::Image& target, juce::Rectangle<int> view, juce::Rectangle<int> floor, int y0,
                     const juce::Image& floorImage, const juce::Image& tile, bool greyed) {
  if (!target.isValid() || view.isEmpty()) return;
  const int width = target.getWidth(), height = target.getHeight();
  const double s = static_cast<double>(width) / view.getWidth();
  const auto scaled = [s](double value) { return static_cast<int>(std::trunc(value * s)); };
  juce::Graphics g(target);
  g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
  g.fillAll(juce::Colours::black);
  if (floorImage.isValid() && tile.isValid() && tile.getWidth() > 0 && tile.getHeight() > 0) {
    const int tw = tile.getWidth(), th = tile.getHeight();
    // Integer division picks the first tile cell touching the view. The loops stop at the nearer
    // of the view's and the floor's far edges.
    const int firstColumn = std::max(0, view.getX() / tw), firstRow = std::max(0, view.getY() / th);
    for (int row = firstRow; row * th < std::min(view.getBottom(), floor.getBottom()); ++row)
      for (int column = firstColumn; column * tw < std::min(view.getRight(), floor.getRight()); ++column) {
        const int x = scaled(column * tw - view.getX()), y = scaled(row * th - view.getY());
        // Each copy reaches one pixel past the next cell's truncated start, so neighbouring copies
        // overlap instead of leaving a seam.
        const int w = scaled(column * tw + tw - view.getX()) - x + 1, h = scaled(row * th + th - view.getY()) - y + 1;
        // At 1:1 the copies meet exactly: a plain copy, no resampling.
        if (s == 1.0) g.drawImageAt(tile, x, y);
        else g.drawImage(tile, x, y, w, h, 0, 0, tw, th);
      }
  }
  if (floorImage.isValid()) {
    // Only a view reaching above the image top needs this: row 0 of the image, limited to the
    // view's columns, is stretched from the target's top down to where the image begins.
    if (view.getY() < y0) {
      const juce::Rectangle<int> topRow =
          juce::Rectangle<int>(view.getX(), 0, view.getWidth(), 1).getIntersection(floorImage.getBounds());
      if (!topRow.isEmpty())
        g.drawImage(floorImage, 0, 0, width, scaled(y0 - view.getY()) + 1, topRow.getX(), 0, topRow.getWidth(), 1);
    }
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    // The floor image is moved into view space with its top at y0, then scaled; resampling drops
    // back to low afterwards for the greying step and later calls.
    g.drawImageTransformed(floorImage, juce::AffineTransform::translation(static_cast<float>(-view.getX()),
                                                                          static_cast<float>(y0 - view.getY()))
                                           .scaled(static_cast<float>(s)));
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
  }
  if (greyed) applyColourMatrix(target, width, height);
}
