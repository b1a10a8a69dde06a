/*
 * Renders an index page's thumbnail as the referenced type's picture in imageBox with its name
 * centred in nameBox. The image is transparent, as high as the target box and 5 pixels wider. It
 * is cached in the FlyWeight by group and index, so later draws reuse it. drawIcon places that
 * picture at the target box. drawHighlight lays a half-white fill over a box one pixel larger,
 * redraws the picture and draws the name again in black. loadIcon makes the picture the drag
 * image.
 */
#include "plugin/editor/QovJuce_TypeIcon_Thumbnail.h"

#include "platform/juce/font_substitution.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/QovJuce_TypeIcon_Normal.h"
#include "plugin/editor/SectionCatalogListeners.h"

namespace {

int thumbnailCounter = 0;

constexpr int largestSide = 4096;

}  // namespace

QovJuce_TypeIcon_Thumbnail::QovJuce_TypeIcon_Thumbnail(SectionCatalogClkListner* listener)
    : QovJuce_TypeIcon(thumbnailCounter++, listener) {}

QovJuce_TypeIcon_Thumbnail::~QovJuce_TypeIcon_Thumbnail() { thumbnailCounter = 0; }

void QovJuce_TypeIcon_Thumbnail::drawThumbnailName(juce::Graphics& g, juce::Point<int> offset,
                                                   juce::Colour colour) const {
  const int size = nameFont.size == 0 ? 14 : nameFont.size;
  const juce::String family = nameFont.family.isEmpty() ? juce::String("Arial") : nameFont.family;
  g.setColour(colour);
  g.setFont(juce::Font(platform::substitute_font_name(family), float(size) * 1.6666666f * 0.95f, juce::Font::plain)
                .withHorizontalScale(0.95f));
  const juce::String& name = info(nameInfo).text;
  const juce::Rectangle<int> box = nameBox.translated(offset.x, offset.y);
  // Each character is reckoned as 0.95 of the size. For example, a 10-character name at size 14
  // needs 133 pixels, so a 120-pixel box gets the fitted text, on at most two lines, in its upper
  // half shifted 6 down. Otherwise the name is drawn as one centred line.
  if (box.getWidth() < int(float(name.length()) * float(size) * 0.95f))
    g.drawFittedText(name, box.getX(), box.getY() + 6, box.getWidth(), box.getHeight() / 2,
                     juce::Justification::centred, 2, 0.95f);
  else
    g.drawText(name, box, juce::Justification::centred, false);
}

juce::Image QovJuce_TypeIcon_Thumbnail::thumbnailImage() {
  auto* cache = YLazySingleton<FlyWeight>::getInstance();
  if (cache == nullptr) return {};
  // The cache key is the group name followed by the index, for example index 3 gives
  // "Catalog/Page/Thumbnail3".
  const juce::String name = juce::String(cacheGroup) + juce::String(getIndex());
  juce::Image image = cache->getImage(cacheGroup, name);
  if (image.isValid()) return image;
  const juce::Rectangle<int>& target = info(targetInfo).box;
  const int width = target.getWidth() + 5;
  const int height = target.getHeight();
  // A side the catalog file made unreasonable: no picture.
  if (width < 1 || height < 1 || width > largestSide || height > largestSide) return {};
  image = juce::Image(juce::Image::ARGB, width, height, true);
  {
    juce::Graphics g(image);
    const juce::Image picture = catalogThumbnail(info(targetInfo).text);
    if (picture.isValid() && !imageBox.isEmpty()) g.drawImage(picture, imageBox.toFloat());
    drawThumbnailName(g, {}, juce::Colours::white);
  }
  cache->putImage(cacheGroup, name, image);
  return image;
}

void QovJuce_TypeIcon_Thumbnail::drawIcon(juce::Graphics& g) {
  const juce::Image image = thumbnailImage();
  if (image.isValid()) g.drawImageAt(image, info(targetInfo).box.getX(), info(targetInfo).box.getY());
}

void QovJuce_TypeIcon_Thumbnail::drawHighlight(juce::Graphics& g) {
  g.setColour(juce::Colours::white.withAlpha(0.5f));
  g.fillRect(getHighlightRect());
  drawIcon(g);
  drawThumbnailName(g, info(targetInfo).box.getPosition(), juce::Colours::black);
}

juce::Rectangle<int> QovJuce_TypeIcon_Thumbnail::getHighlightRect() const { return info(targetInfo).box.expanded(1); }

void QovJuce_TypeIcon_Thumbnail::mouseDoubleClick(const juce::MouseEvent&) {
  if (auto* l = getClickListener()) l->iconDoubleClicked(this);
}
