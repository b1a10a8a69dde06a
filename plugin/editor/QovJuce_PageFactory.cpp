/*
 * Turns a catalog page's XML element into a page, its icons, its title info and its artwork.
 * Normal pages place one icon per item at the file's own boxes. Thumbnail pages gather icons from
 * a range of page elements and lay them out in a grid. The thumbnail factory keeps the layout area
 * from createPage and the grid settings from createPageInfo in members that createIcons reads. So
 * for each page, those two calls must come before createIcons.
 */
#include "plugin/editor/QovJuce_PageFactory.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/QovJuce_ThumbnailLayout.h"
#include "plugin/editor/QovJuce_TypeIcon_Normal.h"
#include "plugin/editor/QovJuce_TypeIcon_Thumbnail.h"

namespace {

// The file's vertical positions sit 18 below the page's. Normal icons move up by this much, and
// the thumbnail layout width shrinks by it.
constexpr int fileOffset = 18;
// Category artwork exists for categories 0..8; any other category gets a null image.
constexpr int thumbnailCategories = 9;

// With no previous item this returns the first "item" child; after that, the next sibling with
// that tag.
juce::XmlElement* nextItem(const juce::XmlElement& page, juce::XmlElement* previous) {
  return previous == nullptr ? page.getChildByName("item") : previous->getNextElementWithTagName("item");
}

juce::Image categoryImage(const juce::XmlElement& page, const char* kind) {
  const int category = page.getIntAttribute("category-index");
  if (category < 0 || category >= thumbnailCategories) return {};
  return EditorArtwork::image("catalog_thumb_" + juce::String(kind) + "_" + juce::String(category) + ".png");
}

}  // namespace

void readItemInfos(QovJuce_TypeIcon& icon, const juce::XmlElement* item, bool withExplanation) {
  const std::pair<QovJuce_TypeIcon::InfoKind, const char*> children[] = {
      {QovJuce_TypeIcon::nameInfo, "name"},
      {QovJuce_TypeIcon::targetInfo, "grp-target"},
      {QovJuce_TypeIcon::explanationInfo, "explanation"}};
  // The three infos are read in turn from the item's like-named children.
  for (const auto& [kind, tag] : children) {
    // Without the explanation, that info keeps whatever the icon already held.
    if (kind == QovJuce_TypeIcon::explanationInfo && !withExplanation) continue;
    // When the item or its child is missing, the readers get null and the text is emptied.
    const juce::XmlElement* child = item ? item->getChildByName(tag) : nullptr;
    QovJuce_TypeIconInfo& info = *icon.getInfo(kind);
    info.box = QovJuce_CatalogXml::readRect(child);
    info.font = QovJuce_CatalogXml::readFont(child);
    info.text = child ? YXMLDocument::ownText(*child) : juce::String();
  }
}

juce::Image QovJuce_PageFactory::getEdgeImage() {
  // The image is loaded on first use and then reused; an invalid result is loaded again on the
  // next call.
  if (!edge.isValid()) edge = EditorArtwork::image("catalog_edge.png");
  return edge;
}

// A count above maxItemsPerPage is logged and capped; a negative count becomes 0.
int QovJuce_PageFactory::boundedCount(int asked, int pageIndex, const char* what) {
  if (asked > maxItemsPerPage) {
    juce::Logger::writeToLog("Catalog page " + juce::String(pageIndex) + ": " + what + " beyond " +
                             juce::String(maxItemsPerPage) + " left out.");
    return maxItemsPerPage;
  }
  return std::max(0, asked);
}

std::unique_ptr<QovJuce_Page> QovJuce_NomalPageFactory::createPage(const juce::XmlElement& page,
                                                                   juce::Rectangle<int>) {
  auto result = std::make_unique<QovJuce_Page>(page.getIntAttribute("page-index"), page.getIntAttribute("category-index"),
                                               false);
  // The header is read into catalog here, and createPageInfo then copies catalog's current title.
  catalog.readHeader(page.getChildByName("header"));
  return result;
}

std::vector<std::unique_ptr<QovJuce_TypeIcon>> QovJuce_NomalPageFactory::createIcons(const juce::XmlElement& page,
                                                                                    SectionCatalogClkListner* listener) {
  // The page index is passed only for the log line.
  const int count = boundedCount(page.getIntAttribute("num"), page.getIntAttribute("page-index"), "items");
  const int category = page.getIntAttribute("category-index");
  std::vector<std::unique_ptr<QovJuce_TypeIcon>> icons;
  juce::XmlElement* item = nullptr;
  bool itemsLeft = true;
  // When "num" exceeds the "item" children, the extra icons still exist, with empty infos and
  // extra 0.
  for (int i = 0; i < count; ++i) {
    // Past the last "item" the rest stay empty.
    if (itemsLeft) {
      item = nextItem(page, item);
      itemsLeft = item != nullptr;
    }
    auto icon = std::make_unique<QovJuce_TypeIcon_Normal>(i, listener);
    readItemInfos(*icon, item, true);
    // The effect index becomes the icon's extra, or 0 when the item has none.
    const juce::XmlElement* index = item ? item->getChildByName("effect-index") : nullptr;
    icon->setExtra(index ? YXMLDocument::ownText(*index).getIntValue() : 0);
    icon->setCategory(category);
    // A target box at y 118 in the file puts the icon at y 100. The saved bounds equal these, so
    // mouseUp restores them.
    const juce::Rectangle<int> bounds = icon->info(QovJuce_TypeIcon::targetInfo).box.translated(0, -fileOffset);
    icon->setBounds(bounds);
    icon->setSavedBounds(bounds);
    icons.push_back(std::move(icon));
  }
  return icons;
}

// A copy of the current title, or null when catalog has none.
std::unique_ptr<QovJuce_PageInfo> QovJuce_NomalPageFactory::createPageInfo(const juce::XmlElement&) {
  const QovJuce_PageInfo* title = catalog.currentTitle();
  return title ? std::make_unique<QovJuce_PageInfo>(*title) : nullptr;
}

juce::Image QovJuce_NomalPageFactory::getUnderlayImage(const juce::XmlElement&) {
  return EditorArtwork::image("catalog_underlay.png");
}

juce::Image QovJuce_NomalPageFactory::getOverlayImage(const juce::XmlElement&) {
  return EditorArtwork::image("catalog_overlay.png");
}

std::unique_ptr<QovJuce_Page> QovJuce_ThumbnailPageFactory::createPage(const juce::XmlElement& page,
                                                                       juce::Rectangle<int> area) {
  auto result = std::make_unique<QovJuce_Page>(page.getIntAttribute("page-index"), page.getIntAttribute("category-index"),
                                               true);
  // An area 333 wide leaves a layout width of 315.
  layoutArea = area.withWidth(area.getWidth() - fileOffset);
  catalog.readHeader(page.getChildByName("header"));
  return result;
}

std::unique_ptr<QovJuce_PageInfo> QovJuce_ThumbnailPageFactory::createPageInfo(const juce::XmlElement& page) {
  // Settings are reset on each page, so values from an earlier thumbnail page cannot leak into
  // this one.
  settings = {};
  // Only the base part of the settings takes the title; the grid fields are filled below.
  if (const QovJuce_PageInfo* title = catalog.currentTitle()) static_cast<QovJuce_PageInfo&>(settings) = *title;
  // "num" on a thumbnail page is the column count, not an item count.
  settings.columns = page.getIntAttribute("num");
  // Without a "thumbnail" child the page and grid fields stay at their reset values. An attribute
  // missing from the child reads as 0 or an empty string.
  if (const juce::XmlElement* grid = page.getChildByName("thumbnail")) {
    settings.firstPage = grid->getIntAttribute("first-page");
    settings.lastPage = grid->getIntAttribute("last-page");
    settings.marginLeft = grid->getIntAttribute("margin-left");
    settings.marginRight = grid->getIntAttribute("margin-right");
    settings.marginFrame = grid->getIntAttribute("margin-frame");
    settings.marginItem = grid->getIntAttribute("margin-item");
    settings.marginTop = grid->getIntAttribute("margin-top");
    settings.nameHeight = grid->getIntAttribute("name-height");
    settings.nameFontSize = grid->getIntAttribute("name-fontsize");
    settings.nameFontFamily = grid->getStringAttribute("name-fontfamily");
    settings.namePos = grid->getStringAttribute("name-pos");
  }
  // The page gets a copy, and the settings stay behind for createIcons.
  return std::make_unique<QovJuce_PageInfoThumbnail>(settings);
}

std::vector<std::unique_ptr<QovJuce_TypeIcon>> QovJuce_ThumbnailPageFactory::createIcons(
    const juce::XmlElement& page, SectionCatalogClkListner* listener) {
  const int pageIndex = page.getIntAttribute("page-index");
  const int category = page.getIntAttribute("category-index");
  std::vector<std::unique_ptr<QovJuce_TypeIcon>> icons;
  std::vector<juce::Point<int>> sizes;
  bool cut = false;
  // Walks the page elements nextPageElement yields, starting from this page.
  for (const juce::XmlElement* other = QovJuce_CatalogXml::nextPageElement(&page); other != nullptr;
       other = QovJuce_CatalogXml::nextPageElement(other)) {
    const int number = other->getIntAttribute("page-index");
    // Only pages numbered firstPage..lastPage, inclusive, contribute icons.
    if (number < settings.firstPage || number > settings.lastPage) continue;
    const juce::XmlElement* first = other->getChildByName("item");
    // Each of a page's "num" icons reads the page's first item, and its extra is that page's
    // number.
    for (int n = other->getIntAttribute("num"); n > 0; --n) {
      // The cap counts all icons gathered so far. Once it is reached, every later page breaks at
      // once, and the cut is logged only once.
      if (static_cast<int>(icons.size()) >= maxItemsPerPage) {
        cut = true;
        break;
      }
      auto icon = std::make_unique<QovJuce_TypeIcon_Thumbnail>(listener);
      readItemInfos(*icon, first, false);
      icon->setExtra(number);
      icon->setCategory(category);
      icon->nameFont = {settings.nameFontSize, settings.nameFontFamily};
      // Each icon's thumbnail size, looked up by its target text, goes to the layout at the same
      // position as the icon.
      const juce::Image picture = catalogThumbnail(icon->info(QovJuce_TypeIcon::targetInfo).text);
      sizes.push_back({picture.getWidth(), picture.getHeight()});
      icons.push_back(std::move(icon));
    }
  }
  if (cut)
    juce::Logger::writeToLog("Catalog page " + juce::String(pageIndex) + ": thumbnails beyond " +
                             juce::String(maxItemsPerPage) + " left out.");
  // Cell i belongs to icon i. Its target becomes the icon's target box, bounds and saved bounds.
  const std::vector<QovJuce_ThumbnailCell> cells = layoutThumbnails(settings, sizes, layoutArea.getWidth());
  for (size_t i = 0; i < icons.size(); ++i) {
    auto& icon = static_cast<QovJuce_TypeIcon_Thumbnail&>(*icons[i]);
    icon.imageBox = cells[i].imageBox;
    icon.nameBox = cells[i].nameBox;
    icon.getInfo(QovJuce_TypeIcon::targetInfo)->box = cells[i].target;
    icon.setBounds(cells[i].target);
    icon.setSavedBounds(cells[i].target);
  }
  return icons;
}

// The underlay is chosen by the page's category; a category outside 0..8 yields a null image.
juce::Image QovJuce_ThumbnailPageFactory::getUnderlayImage(const juce::XmlElement& page) {
  return categoryImage(page, "underlay");
}

juce::Image QovJuce_ThumbnailPageFactory::getOverlayImage(const juce::XmlElement& page) {
  return categoryImage(page, "overlay");
}
