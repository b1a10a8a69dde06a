/*
 * Draws a normal catalog item's name, thumbnail and explanation into the page's picture, shifting
 * each box up by the file offset. A TypeLib of the target type is built only to give the drag its
 * icon. releaseIcon drops that TypeLib and the icon together.
 */
#include "plugin/editor/QovJuce_TypeIcon_Normal.h"

#include "plugin/core/graph/TypeLib.h"
#include "plugin/editor/QovJuce_Page.h"

namespace {

// Item boxes in the file sit 18 pixels lower than on the page.
constexpr int fileOffset = 18;

std::unique_ptr<TypeLib> describedType(const juce::String& typeName) {
  return std::make_unique<TypeLib>(typeName.toStdString(), nullptr, false, true);
}

}  // namespace

juce::Image catalogThumbnail(const juce::String& typeName) {
  // An empty type name gives a null image without building a TypeLib.
  if (typeName.isEmpty()) return {};
  return describedType(typeName)->getThumbnailImage();
}

QovJuce_TypeIcon_Normal::QovJuce_TypeIcon_Normal(int index, SectionCatalogClkListner* listener)
    : QovJuce_TypeIcon(index, listener) {}

QovJuce_TypeIcon_Normal::~QovJuce_TypeIcon_Normal() = default;

void QovJuce_TypeIcon_Normal::drawName(juce::Graphics& g) {
  const QovJuce_TypeIconInfo& name = *getInfo(nameInfo);
  g.setColour(juce::Colours::black);
  g.setFont(catalogFont(name.font.family, name.font.size));
  drawTextIn(g, name.text, cornerBox(name.box, -3, -fileOffset), juce::Justification::topLeft);
}

void QovJuce_TypeIcon_Normal::drawIcon(juce::Graphics& g) {
  const QovJuce_TypeIconInfo& target = *getInfo(targetInfo);
  const juce::Image thumbnail = catalogThumbnail(target.text);
  if (thumbnail.isValid()) g.drawImageAt(thumbnail, target.box.getX(), target.box.getY() - fileOffset);
}

void QovJuce_TypeIcon_Normal::drawExplanation(juce::Graphics& g) {
  const QovJuce_TypeIconInfo& text = *getInfo(explanationInfo);
  const juce::Rectangle<int>& b = text.box;
  // The text area is the box's width minus 10, so a box 10 pixels wide or less would leave no room
  // and is skipped.
  if (b.getWidth() <= 10 || b.getHeight() <= 0) return;
  g.setColour(juce::Colours::black);
  g.setFont(catalogFont(text.font.family, text.font.size));
  // Text starts 2 pixels in, may wrap to up to 10 lines and may be squeezed to 0.925 of its width
  // before being cut off.
  g.drawFittedText(text.text, b.getX() + 2, b.getY() - fileOffset, b.getWidth() - 10, b.getHeight(),
                   juce::Justification::topLeft, 10, 0.925f);
}

void QovJuce_TypeIcon_Normal::drawHighlight(juce::Graphics& g) {
  g.setColour(juce::Colours::white.withAlpha(0.5f));
  g.fillRect(getHighlightRect());
}

juce::Rectangle<int> QovJuce_TypeIcon_Normal::getHighlightRect() const {
  return info(targetInfo).box.translated(0, -fileOffset);
}

void QovJuce_TypeIcon_Normal::loadIcon() {
  // An icon that is already loaded is kept, so repeated drag starts reuse it until releaseIcon
  // clears it.
  if (icon.isValid()) return;
  typeLib = describedType(getInfo(targetInfo)->text);
  icon = typeLib->getThumbnailImage();
}

void QovJuce_TypeIcon_Normal::releaseIcon() {
  typeLib.reset();
  icon = {};
}
