// The catalog file "YJ_catalog.xml" in the resources folder: the pages of
// effect types that the editor's catalog shows. The page elements are the
// children of the root's first child element; a page whose "thumbnail" is
// "true" is an index page, any other holds "num" items in document order,
// each with its display name ("name") and the effect type it stands for
// ("grp-target"). What the editor's catalog reads of the file for command
// 69: the display name of an effect type.
//
// Threads: one thread at a time (the message thread).
#pragma once

#include "plugin/core/foundation/YXMLDocument.h"

class QovJuce_CatalogXml : public YXMLDocument {
 public:
  static constexpr const char* fileName = "YJ_catalog.xml";

  // Reads the file of the install folder's resources folder.
  QovJuce_CatalogXml();
  // Reads the given file (tests).
  explicit QovJuce_CatalogXml(const juce::File& file);
  ~QovJuce_CatalogXml() override;

  // The name of the first item over the normal pages, in order, whose
  // target equals the type name in lower case; empty when none.
  juce::String findCatalogName(const juce::String& typeName);
  // The same over a parsed document (its root).
  static juce::String findCatalogName(const juce::XmlElement* root, const juce::String& typeName);
};
