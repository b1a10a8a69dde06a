/*
 * Shares one QOVLookAndFeel as JUCE's default among all live Hold objects: the first Hold creates
 * and installs it, and the last one to be destroyed uninstalls and deletes it. drawScrollbar
 * paints a black scrollbar with a shaded rounded slot and a light grey thumb.
 */
#include "plugin/editor/QOVLookAndFeel.h"

#include <memory>

namespace {

std::unique_ptr<QOVLookAndFeel> sharedLook;
// Count of live Holds; the shared look exists exactly while this is above zero.
int holds = 0;

}  // namespace

QOVLookAndFeel::Hold::Hold() {
  if (holds++ == 0) {
    sharedLook = std::make_unique<QOVLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(sharedLook.get());
  }
}

QOVLookAndFeel::Hold::~Hold() {
  if (--holds == 0) {
    // The default is cleared before the object is destroyed, so JUCE's default does not point at a
    // deleted look.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    sharedLook.reset();
  }
}

// Valid only while some Hold lives, since that keeps sharedLook set.
QOVLookAndFeel& QOVLookAndFeel::Hold::look() const { return *sharedLook; }

void QOVLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                                   int thumbStart, int thumbSize, bool, bool) {
  g.fillAll(juce::Colours::black);

  const float thickness = static_cast<float>(vertical ? width : height);
  // Example: a 12-pixel bar gets no slot indent and a thumb indent of 1; a 16-pixel bar gets 1 and
  // 2.
  const float slotIndent = juce::jmin(width, height) > 15 ? 1.0f : 0.0f;
  const float thumbIndent = slotIndent + 1.0f;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  const float start = static_cast<float>(thumbStart), size = static_cast<float>(thumbSize);

  juce::Path slot, thumb;
  // The first gradient runs across the bar's thickness, from its near edge to 70 % of the way
  // over.
  float gx1 = fx, gy1 = fy, gx2 = fx, gy2 = fy;
  if (vertical) {
    // The corner radius is half the slot's thickness, which rounds the ends fully.
    slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent, (thickness - 2 * slotIndent) * 0.5f);
    // With a zero thumb size the thumb path stays empty and nothing of it is drawn.
    if (thumbSize > 0)
      thumb.addRoundedRectangle(fx + thumbIndent, start + thumbIndent, fw - 2 * thumbIndent, size - 2 * thumbIndent,
                                (thickness - 2 * thumbIndent) * 0.5f);
    gx2 = fx + fw * 0.7f;
  } else {
    slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent, (thickness - 2 * slotIndent) * 0.5f);
    if (thumbSize > 0)
      thumb.addRoundedRectangle(start + thumbIndent, fy + thumbIndent, size - 2 * thumbIndent, fh - 2 * thumbIndent,
                                (thickness - 2 * thumbIndent) * 0.5f);
    gy2 = fy + fh * 0.7f;
  }
  g.setGradientFill(juce::ColourGradient(juce::Colour(0x44000000), gx1, gy1, juce::Colour(0x19000000), gx2, gy2, false));
  g.fillPath(slot);

  // The far 40 %.
  if (vertical) {
    gx1 = fx + fw * 0.6f;
    gx2 = fx + fw;
  } else {
    gy1 = fy + fh * 0.6f;
    gy2 = fy + fh;
  }
  // This fainter gradient darkens the slot's far edge on top of the first fill.
  g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, gx1, gy1, juce::Colour(0x19000000), gx2, gy2, false));
  g.fillPath(slot);

  g.setColour(juce::Colour::fromRGB(160, 160, 160));
  g.fillPath(thumb);
  // The thumb's shading reuses the far-edge gradient coordinates set above.
  g.setGradientFill(juce::ColourGradient(juce::Colour(0x10000000), gx1, gy1, juce::Colours::transparentBlack, gx2, gy2, false));
  {
    juce::Graphics::ScopedSaveState farHalf(g);
    // Clipping to the far half of the thickness keeps the shade on that half of the thumb; the
    // saved state restores the clip afterwards.
    if (vertical) g.reduceClipRegion(x + width / 2, y, width, height);
    else g.reduceClipRegion(x, y + height / 2, width, height);
    g.fillPath(thumb);
  }
  g.setColour(juce::Colour(0x4c000000));
  // A thin translucent outline edges the thumb.
  g.strokePath(thumb, juce::PathStrokeType(0.4f));
}
