/*
 * Implements the catalog page. Its items receive the clicks while the page listens to their mouse
 * events. It keeps the hovered item and renders its picture into the process-wide FlyWeight image
 * cache, which the parent section draws. renderPageImage acquires the page's reference on the
 * cache group once. The destructor releases it, but only if the cache still exists. The helper
 * functions turn the catalog file's corner-style boxes and font sizes into JUCE ones.
 */
#include "plugin/editor/QovJuce_Page.h"

#include "platform/juce/font_substitution.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YLazySingleton.h"

// The box's right and bottom sit in its width and height fields. So {10, 20, 110, 50} with dx 2,
// dy 0 gives x 12, y 20, width 100, height 30.
juce::Rectangle<int> cornerBox(const juce::Rectangle<int>& box, int dx, int dy) {
  // Boxes whose corners the file gives; 64-bit so no sum overflows.
  const auto left = static_cast<juce::int64>(box.getX()), top = static_cast<juce::int64>(box.getY());
  const auto width = static_cast<juce::int64>(box.getWidth()) - left;
  const auto height = static_cast<juce::int64>(box.getHeight()) - top;
  // The limit is ±16777216 (1 << 24). An out-of-range value yields an empty rectangle, which
  // drawTextIn then skips.
  const auto fits = [](juce::int64 v) { return v >= -(1 << 24) && v <= (1 << 24); };
  if (!fits(left + dx) || !fits(top + dy) || !fits(width) || !fits(height)) return {};
  return {int(left + dx), int(top + dy), int(width), int(height)};
}

void drawTextIn(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification at) {
  // The false argument turns off ellipses, so text too long for the box is drawn as it fits.
  if (box.getWidth() > 0 && box.getHeight() > 0) g.drawText(text, box, at, false);
}

juce::Font catalogFont(const juce::String& family, int size) {
  const juce::String name = platform::substitute_font_name(family.isEmpty() ? juce::String("Arial") : family);
  // Size 12 gives a height of about 20 (12 x 1.6666666). Size 0 falls back to 14, giving about
  // 23.3.
  return juce::Font(name, float(size == 0 ? 14 : size) * 1.6666666f, juce::Font::plain).withHorizontalScale(0.925f);
}

QovJuce_Page::QovJuce_Page(int pageIndex_, int categoryIndex_, bool isThumbnailPage)
    : pageIndex(pageIndex_), categoryIndex(categoryIndex_), thumbnailPage(isThumbnailPage) {
  // The items take the clicks; presses elsewhere reach the section.
  setInterceptsMouseClicks(false, true);
}

// The page stops listening to the items before they are destroyed.
QovJuce_Page::~QovJuce_Page() {
  for (auto& item : items) item->removeMouseListener(this);
  items.clear();
  // getInstanceIfCreated does not create the cache. So a page that rendered after the cache was
  // gone, or never rendered, releases nothing.
  if (holdsCatalog)
    if (auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->release(cacheGroup);
}

void QovJuce_Page::setIcons(std::vector<std::unique_ptr<QovJuce_TypeIcon>> icons) {
  // The old items stop reporting to the page before the assignment destroys them.
  for (auto& item : items) item->removeMouseListener(this);
  items = std::move(icons);
  for (auto& item : items) {
    addAndMakeVisible(*item);
    item->addMouseListener(this, true);
  }
}

void QovJuce_Page::setHoveredIcon(QovJuce_TypeIcon* icon) {
  hovered = icon;
  // The page draws nothing itself, so the hover change is shown by repainting the section beneath
  // it.
  if (auto* section = getParentComponent()) section->repaint();
}

bool QovJuce_Page::iconAt(juce::Point<int> point) const {
  for (const auto& item : items)
    if (item->getBounds().contains(point)) return true;
  return false;
}

juce::String QovJuce_Page::findItemName(const juce::String& typeName) const {
  const juce::String wanted = typeName.toLowerCase();
  for (const auto& item : items)
    if (item->getInfo(QovJuce_TypeIcon::targetInfo)->text.toLowerCase() == wanted)
      return item->getInfo(QovJuce_TypeIcon::nameInfo)->text;
  return {};
}

void QovJuce_Page::mouseUp(const juce::MouseEvent& event) {
  // A mouse up on a nested child of an item fails the cast and moves nothing. Otherwise the item
  // goes back to its saved bounds, so a drag ends where it began.
  if (auto* item = dynamic_cast<QovJuce_TypeIcon*>(event.eventComponent)) item->setBounds(item->getSavedBounds());
}

juce::Image QovJuce_Page::getPageImage() const {
  // This never creates the cache. With no cache it returns a null image, and it does not render a
  // missing picture.
  auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated();
  return cache ? cache->getImage(cacheName(), cacheName()) : juce::Image();
}

juce::Image QovJuce_Page::renderPageImage(const juce::Image& underlay, const juce::Image& overlay,
                                          const juce::Image& edge) {
  auto* cache = YLazySingleton<FlyWeight>::getInstance();
  if (cache == nullptr) return {};
  if (!holdsCatalog) {
    // The reference is taken once per page, however many times it renders. The destructor depends
    // on holdsCatalog to release it.
    cache->acquire(cacheGroup);
    holdsCatalog = true;
  }
  juce::Image image = cache->getImage(cacheName(), cacheName());
  if (image.isValid()) return image;
  image = juce::Image(juce::Image::ARGB, pageWidth, pageHeight, true);
  {
    juce::Graphics g(image);
    drawPage(g, underlay, overlay, edge);
  }
  cache->putImage(cacheName(), cacheName(), image);
  return image;
}

void QovJuce_Page::drawPage(juce::Graphics& g, const juce::Image& underlay, const juce::Image& overlay,
                            const juce::Image& edge) {
  if (underlay.isValid()) g.drawImageAt(underlay, 0, 0);
  g.setColour(juce::Colours::black);
  g.setFont(juce::Font(platform::substitute_font_name("Arial"), 12.0f, juce::Font::plain));
  // Page index 0 prints "-1-" at x 160, y 383. The 64-bit sum keeps the largest int index from
  // overflowing.
  g.drawSingleLineText("-" + juce::String(static_cast<juce::int64>(pageIndex) + 1) + "-", pageWidth / 2 - 6, pageHeight - 41);
  if (edge.isValid()) g.drawImageAt(edge, 0, 0);
  for (auto& item : items) {
    item->drawName(g);
    item->drawIcon(g);
    item->drawExplanation(g);
  }
  // Thumbnail pages draw no title or rule line. The rule's x and y are its start and its width and
  // height its end point; the start x moves by 2, as the title box does.
  if (!thumbnailPage && title) {
    const QovJuce_PageInfo& t = *title;
    g.setColour(juce::Colours::black);
    g.setFont(catalogFont(t.titleFontFamily, t.titleFontSize));
    drawTextIn(g, t.title, cornerBox(t.titleBox, 2, 0), juce::Justification::topLeft);
    const juce::Rectangle<int>& line = t.lineBox;
    g.drawLine(float(line.getX() + 2), float(line.getY()), float(line.getWidth()), float(line.getHeight()),
               float(t.lineThickness));
  }
  if (overlay.isValid()) g.drawImageAt(overlay, 0, 0);
}
