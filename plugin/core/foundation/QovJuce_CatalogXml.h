// The catalog file "YJ_catalog.xml" in the resources folder: the pages of
// effect types that the editor's catalog shows. The page elements are the
// children of the root's first child element; a page whose "thumbnail" is
// "true" is an index page, any other holds "num" items in document order,
// each with its display name ("name") and the effect type it stands for
// ("grp-target"). What the editor's catalog reads of the file for command
// 69: the display name of an effect type.
//
// The page cursor walks the page elements: firstPage once, then nextPage
// until null. Numbers are decimal attributes, a missing one reads 0; a
// missing text reads empty.
//
// Threads: one thread at a time (the message thread).
#pragma once

#include <memory>

#include "plugin/core/foundation/QovJuce_CatalogRecords.h"
#include "plugin/core/foundation/YXMLDocument.h"

class QovJuce_CatalogXml : public YXMLDocument {
 public:
  static constexpr const char* fileName = "YJ_catalog.xml";

  // Reads the file of the install folder's resources folder.
  QovJuce_CatalogXml();
  // Reads the given file (tests).
  explicit QovJuce_CatalogXml(const juce::File& file);
  // A catalog from its text (fuzzing).
  static std::unique_ptr<QovJuce_CatalogXml> fromText(const juce::String& text);
  ~QovJuce_CatalogXml() override;

  // The name of the first item over the normal pages, in order, whose
  // target equals the type name in lower case; empty when none.
  juce::String findCatalogName(const juce::String& typeName);
  // The same over a parsed document (its root).
  static juce::String findCatalogName(const juce::XmlElement* root, const juce::String& typeName);

  static constexpr const char* readFailure = "Failed read Xml file.";
  // Parses the file and puts the cursor on the first page; null (and a line
  // in the error log) when the file cannot be read or parsed, null when it
  // has no page.
  juce::XmlElement* firstPage();
  // The page after the cursor; without a cursor, the one after the first.
  juce::XmlElement* nextPage();
  juce::XmlElement* currentPage() const { return cursor; }
  // The cursor's page is an index page ("thumbnail" is "true").
  bool isThumbnailPage() const;
  // The page element after a page element; null after the last.
  static juce::XmlElement* nextPageElement(const juce::XmlElement* page);

  // "x", "y", "width", "height"; an empty box for no element.
  static juce::Rectangle<int> readRect(const juce::XmlElement* element);
  // Size 14 without an element, else "fontsize" (0 when absent) and
  // "fontfamily".
  static QovJuce_FontAttribute readFont(const juce::XmlElement* element);
  // Replaces the title of the page being built: none unless the header has
  // both its "name" and its "line".
  void readHeader(const juce::XmlElement* header);
  const QovJuce_PageInfo* currentTitle() const { return title.get(); }

 private:
  struct FromText {};
  QovJuce_CatalogXml(FromText, const juce::String& text);

  juce::XmlElement* cursor = nullptr;
  std::unique_ptr<QovJuce_PageInfo> title;
};
