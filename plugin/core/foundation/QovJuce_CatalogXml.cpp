/*
 * Reads the editor's catalog file through YXMLDocument. findCatalogName searches item targets
 * across the non-index pages; the page cursor steps over page elements, skipping text nodes; and
 * the read helpers turn element attributes into boxes, fonts and a page title. firstPage re-parses
 * its start position and reseats the cursor each time, while nextPage steps it and falls back to
 * firstPage when no cursor is set. readHeader replaces the owned title on every call.
 */
#include "plugin/core/foundation/QovJuce_CatalogXml.h"

#include "plugin/core/foundation/YInstallFolders.h"

QovJuce_CatalogXml::QovJuce_CatalogXml() : YXMLDocument(getResourceFile(QovJuce_CatalogXml::fileName)) {}
QovJuce_CatalogXml::QovJuce_CatalogXml(const juce::File& file) : YXMLDocument(file) {}
QovJuce_CatalogXml::QovJuce_CatalogXml(FromText, const juce::String& text) : YXMLDocument(text) {}
QovJuce_CatalogXml::~QovJuce_CatalogXml() = default;

std::unique_ptr<QovJuce_CatalogXml> QovJuce_CatalogXml::fromText(const juce::String& text) {
  return std::unique_ptr<QovJuce_CatalogXml>(new QovJuce_CatalogXml(FromText{}, text));
}

juce::String QovJuce_CatalogXml::findCatalogName(const juce::String& typeName) {
  return findCatalogName(getRoot(), typeName);
}

juce::String QovJuce_CatalogXml::findCatalogName(const juce::XmlElement* root, const juce::String& typeName) {
  if (root == nullptr) return {};
  // The pages container is the root's first non-text child; a root holding only text has no pages.
  const juce::XmlElement* pages = nullptr;
  for (const auto* child : root->getChildIterator())
    if (!child->isTextElement()) {
      pages = child;
      break;
    }
  if (pages == nullptr) return {};
  const juce::String wanted = typeName.toLowerCase();
  for (const auto* page : pages->getChildIterator()) {
    if (page->getStringAttribute("thumbnail") == "true") continue;
    // A missing or negative count reads no item.
    int left = page->getIntAttribute("num");
    for (const auto* item : page->getChildWithTagNameIterator("item")) {
      // The count caps the items compared. With num 2 and five item children, only the first two
      // are checked, because the post-decrement tests the count before it drops.
      if (left-- <= 0) break;
      // Both sides are lower-cased, so the match ignores letter case. The name returned is the
      // first hit across the pages in document order.
      if (childText(*item, "grp-target").toLowerCase() == wanted) return childText(*item, "name");
    }
  }
  return {};
}

namespace {

// Text between the elements is no page.
juce::XmlElement* elementFrom(juce::XmlElement* element) {
  while (element != nullptr && element->isTextElement()) element = element->getNextElement();
  return element;
}

}  // namespace

juce::XmlElement* QovJuce_CatalogXml::nextPageElement(const juce::XmlElement* page) {
  // The step goes to the next sibling and then past any text nodes, so a page followed only by
  // text yields null.
  return page ? elementFrom(page->getNextElement()) : nullptr;
}

juce::XmlElement* QovJuce_CatalogXml::firstPage() {
  // The cursor is cleared first, so a failed read leaves no page from an earlier walk.
  cursor = nullptr;
  juce::XmlElement* root = getRoot();
  if (root == nullptr) {
    juce::Logger::writeToLog(readFailure);
    return nullptr;
  }
  // The cursor lands on the first element child of the first element under the root.
  if (juce::XmlElement* pages = elementFrom(root->getFirstChildElement()))
    cursor = elementFrom(pages->getFirstChildElement());
  return cursor;
}

juce::XmlElement* QovJuce_CatalogXml::nextPage() {
  // Without a cursor this seats it on the first page and then steps once, so the call returns the
  // second page; with no first page it returns null.
  if (cursor == nullptr && firstPage() == nullptr) return nullptr;
  cursor = nextPageElement(cursor);
  return cursor;
}

bool QovJuce_CatalogXml::isThumbnailPage() const {
  return cursor != nullptr && cursor->getStringAttribute("thumbnail") == "true";
}

juce::Rectangle<int> QovJuce_CatalogXml::readRect(const juce::XmlElement* element) {
  if (element == nullptr) return {};
  // Each missing attribute reads 0, so an element without attributes gives an empty box at the
  // origin.
  return {element->getIntAttribute("x"), element->getIntAttribute("y"), element->getIntAttribute("width"),
          element->getIntAttribute("height")};
}

QovJuce_FontAttribute QovJuce_CatalogXml::readFont(const juce::XmlElement* element) {
  if (element == nullptr) return {};
  return {element->getIntAttribute("fontsize"), element->getStringAttribute("fontfamily")};
}

void QovJuce_CatalogXml::readHeader(const juce::XmlElement* header) {
  // The old title is dropped first, so a header lacking either child leaves no title rather than
  // the previous page's.
  title.reset();
  const juce::XmlElement* name = header ? header->getChildByName("name") : nullptr;
  const juce::XmlElement* line = header ? header->getChildByName("line") : nullptr;
  if (name == nullptr || line == nullptr) return;
  title = std::make_unique<QovJuce_PageInfo>();
  title->title = ownText(*name);
  title->titleFontFamily = name->getStringAttribute("fontfamily");
  title->titleBox = readRect(name);
  title->titleFontSize = name->getIntAttribute("fontsize");
  title->lineBox = readRect(line);
  // The rule's thickness comes from the line element's fontsize attribute.
  title->lineThickness = line->getIntAttribute("fontsize");
}
