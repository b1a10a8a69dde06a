#include "plugin/core/foundation/QovJuce_CatalogXml.h"

#include "plugin/core/foundation/YInstallFolders.h"

QovJuce_CatalogXml::QovJuce_CatalogXml() : YXMLDocument(getResourceFile(QovJuce_CatalogXml::fileName)) {}
QovJuce_CatalogXml::QovJuce_CatalogXml(const juce::File& file) : YXMLDocument(file) {}
QovJuce_CatalogXml::~QovJuce_CatalogXml() = default;

juce::String QovJuce_CatalogXml::findCatalogName(const juce::String& typeName) {
  return findCatalogName(getRoot(), typeName);
}

juce::String QovJuce_CatalogXml::findCatalogName(const juce::XmlElement* root, const juce::String& typeName) {
  if (root == nullptr) return {};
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
      if (left-- <= 0) break;
      if (childText(*item, "grp-target").toLowerCase() == wanted) return childText(*item, "name");
    }
  }
  return {};
}
