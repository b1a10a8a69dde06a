/*
 * Loads the amp, cabinet and mic combinations from an XML file, by default the one in the
 * resources folder, into a flat list searched by name. Each entry is built from an element's own
 * text and the text of its child tags.
 */
#include "plugin/core/QovJuce_CombiXml.h"

#include "plugin/core/YInstallFolders.h"

namespace {

juce::File combinationFile() {
  const auto path = joinPath(getResourcesFolder(), QovJuce_CombiXml::fileName);
  // An empty path gives a default File.
  return path.isEmpty() ? juce::File() : juce::File(path);
}

juce::String firstChildText(const juce::XmlElement& element, const char* tag) {
  const auto* child = element.getChildByName(tag);
  return child != nullptr ? YXMLDocument::ownText(*child) : juce::String();
}

}  // namespace

QovJuce_CombiXml::QovJuce_CombiXml() : YXMLDocument(combinationFile()) { read(); }
QovJuce_CombiXml::QovJuce_CombiXml(const juce::File& file) : YXMLDocument(file) { read(); }
QovJuce_CombiXml::~QovJuce_CombiXml() = default;

void QovJuce_CombiXml::read() {
  const auto* root = getRoot();
  // With no root, loaded_ stays false and the list stays empty.
  if (root == nullptr) return;
  if (const auto* amps = root->getChildByName("amp_set"))
    for (const auto* amp : amps->getChildWithTagNameIterator("amp")) {
      const auto key = ownText(*amp);
      // An amp's name is both the key and the last field, with its cabinet and mic taken from its
      // children. Mic and cabinet entries put their own name in their own column instead.
      entries_.push_back({key, firstChildText(*amp, "cabi"), firstChildText(*amp, "mic"), key});
    }
  if (const auto* mics = root->getChildByName("mic_set"))
    for (const auto* mic : mics->getChildWithTagNameIterator("mic")) {
      const auto key = ownText(*mic);
      entries_.push_back({key, firstChildText(*mic, "cabi"), key, {}});
    }
  if (const auto* cabinets = root->getChildByName("cabi_set"))
    for (const auto* cabinet : cabinets->getChildWithTagNameIterator("cabi")) {
      const auto key = ownText(*cabinet);
      entries_.push_back({key, key, firstChildText(*cabinet, "mic"), {}});
    }
  loaded_ = true;
}

const CombiEntry* QovJuce_CombiXml::findCombination(const juce::String& name) const {
  for (const auto& entry : entries_)
    if (entry.key == name) return &entry;
  return nullptr;
}
